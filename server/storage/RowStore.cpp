/*
 * Reads and writes single rows of table_rows through SQLite statements, and walks one partition in
 * key order. Statements that address one row keep its table, partition and row key as parameters 1
 * to 3, so bindAddress serves them all; further values start at 4. Nothing here begins or commits
 * a transaction.
 */
#include "storage/RowStore.h"

namespace vela {
namespace server {
namespace rowstore {
namespace {

// Returns the query so that further binds or a step can follow in the same expression.
Query& bindAddress(Query& query, const RowAddress& row) {
  return query.bind(1, row.tableId).bind(2, row.partition).bind(3, row.rowKey);
}

}  // namespace

std::optional<std::string> entityTag(Connection& connection, const RowAddress& row) {
  Query query = connection.query(
      "SELECT etag FROM table_rows WHERE table_id = ?1 AND partition_key = ?2 AND row_key = ?3");
  if (!bindAddress(query, row).step()) return std::nullopt;
  // Result columns count from 0, while parameters count from 1.
  return query.text(0);
}

std::optional<RowRecord> find(Connection& connection, const RowAddress& row) {
  Query query = connection.query(
      "SELECT etag, fields FROM table_rows WHERE table_id = ?1 AND partition_key = ?2 AND row_key "
      "= ?3");
  if (!bindAddress(query, row).step()) return std::nullopt;
  // The keys come from the address, as the statement selects only the tag and the fields.
  return RowRecord{row.partition, row.rowKey, query.text(0), query.text(1)};
}

// On a key conflict SQLite deletes the old row and inserts the new one, so no column survives:
// without a schemaVersion the stored version becomes null.
void put(Connection& connection, const RowAddress& row, const std::string& etag,
         const std::string& fieldsJson, std::optional<int32_t> schemaVersion) {
  Query query = connection.query(
      "INSERT OR REPLACE INTO table_rows (table_id, partition_key, row_key, etag, schema_version, "
      "fields) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  bindAddress(query, row).bind(4, etag).bind(6, fieldsJson);
  if (schemaVersion) {
    query.bind(5, static_cast<int64_t>(*schemaVersion));
  } else {
    query.bindNull(5);
  }
  query.run();
}

// schema_version is absent from the SET list and so keeps its value. If the row does not exist,
// nothing changes and no error is raised, so callers check first.
void replaceFields(Connection& connection, const RowAddress& row, const std::string& etag,
                   const std::string& fieldsJson) {
  Query query = connection.query(
      "UPDATE table_rows SET etag = ?4, fields = ?5 WHERE table_id = ?1 AND partition_key = ?2 AND "
      "row_key = ?3");
  bindAddress(query, row).bind(4, etag).bind(5, fieldsJson).run();
}

// A key that is not there deletes nothing and is no error.
void remove(Connection& connection, const RowAddress& row) {
  Query query = connection.query(
      "DELETE FROM table_rows WHERE table_id = ?1 AND partition_key = ?2 AND row_key = ?3");
  bindAddress(query, row).run();
}

void visitPartition(Connection& connection, int64_t tableId, const std::string& partition,
                    int64_t offset, const std::function<bool(RowRecord&&)>& visit) {
  // SQLite takes OFFSET only after a LIMIT, and -1 means no limit. Skipped rows are still stepped
  // over, so a large offset costs time.
  Query query = connection.query(
      "SELECT row_key, etag, fields FROM table_rows WHERE table_id = ?1 AND partition_key = ?2 "
      "ORDER BY row_key LIMIT -1 OFFSET ?3");
  query.bind(1, tableId).bind(2, partition).bind(3, offset);
  while (query.step()) {
    // Rows are handed over one at a time as the query steps, so stopping early leaves the rest
    // unread.
    if (!visit(RowRecord{partition, query.text(0), query.text(1), query.text(2)})) return;
  }
}

}  // namespace rowstore
}  // namespace server
}  // namespace vela
