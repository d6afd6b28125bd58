/*
 * Runs the listing, counting and scanning SQL on the caller's connection. Each query binds its
 * values as parameters and is then stepped, once for a count and until the rows run out for a
 * list. Where a partition is optional, leaving it out widens the query to the whole table.
 */
#include "storage/ToolQueries.h"

#include "storage/RowStore.h"

namespace vela {
namespace server {
namespace toolqueries {

std::vector<std::string> ownedNamespaces(Connection& connection, const std::string& owner) {
  Query query = connection.query("SELECT name FROM namespaces WHERE owner = ?1 ORDER BY name");
  query.bind(1, owner);
  std::vector<std::string> names;
  while (query.step()) names.push_back(query.text(0));
  return names;
}

std::vector<std::pair<std::string, int64_t>> partitionSizes(Connection& connection,
                                                            int64_t tableId) {
  // Groups form only from existing rows, so a table without rows gives an empty list, not zero
  // counts.
  Query query = connection.query(
      "SELECT partition_key, COUNT(*) FROM table_rows WHERE table_id = ?1 GROUP BY partition_key "
      "ORDER BY partition_key");
  query.bind(1, tableId);
  std::vector<std::pair<std::string, int64_t>> sizes;
  while (query.step()) sizes.emplace_back(query.text(0), query.integer(1));
  return sizes;
}

int64_t rowCount(Connection& connection, int64_t tableId,
                 const std::optional<std::string>& partition) {
  if (partition) {
    Query query = connection.query(
        "SELECT COUNT(*) FROM table_rows WHERE table_id = ?1 AND partition_key = ?2");
    // COUNT(*) without GROUP BY yields exactly one row, holding 0 when nothing matches, so a
    // single step is enough.
    query.bind(1, tableId).bind(2, *partition).step();
    return query.integer(0);
  }
  Query query = connection.query("SELECT COUNT(*) FROM table_rows WHERE table_id = ?1");
  query.bind(1, tableId).step();
  return query.integer(0);
}

void visitRows(Connection& connection, int64_t tableId, const std::optional<std::string>& partition,
               int64_t offset, const std::function<bool(RowRecord&&)>& visit) {
  if (partition) {
    rowstore::visitPartition(connection, tableId, *partition, offset, visit);
    return;
  }
  // The primary key's order: no sort step, and paging by offset stays stable.
  Query query = connection.query(
      "SELECT partition_key, row_key, etag, fields FROM table_rows WHERE table_id = ?1 "
      "ORDER BY partition_key, row_key LIMIT -1 OFFSET ?2");
  // SQLite takes OFFSET only after a LIMIT, and a negative limit means no bound. With five rows,
  // offset 2 visits the third to the fifth.
  query.bind(1, tableId).bind(2, offset);
  while (query.step()) {
    // The record is a temporary that visit may move from; false ends the scan with the remaining
    // rows unread.
    if (!visit(RowRecord{query.text(0), query.text(1), query.text(2), query.text(3)})) return;
  }
}

}  // namespace toolqueries
}  // namespace server
}  // namespace vela
