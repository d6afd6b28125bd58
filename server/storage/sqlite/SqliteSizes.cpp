// The row counts of the SQLite transactions: partition_sizes holds each
// partition's, table_sizes each table's (one shard: one writer), both
// written with the rows (UnitTransaction.h).
#include <string>
#include <vector>

#include "storage/KeptSizes.h"
#include "storage/sqlite/FilterFunction.h"
#include "storage/sqlite/SqliteTransactions.h"

namespace vela {
namespace server {
namespace {

// Static because the connection keys its prepared statements by the address of the text. The names
// given are, in order, the table, the position to start after, the prefix, the end of the prefix
// and the limit, as partitions binds them.
const char* pageSql(int shape) {
  static const std::vector<std::string> texts =
      partitionPageStatements({"?1", "?2", "?3", "?4", "?5"});
  return texts[static_cast<std::size_t>(shape)].c_str();
}

// Gives 0 when there is no row. A sum over no rows is one row holding NULL, which SQLite reads as
// the integer 0, so an empty table also counts 0.
int64_t single(Query&& query) { return query.step() ? query.integer(0) : 0; }

}  // namespace

std::vector<PartitionRows> SqliteReadTransaction::partitions(const PartitionQuery& page) {
  // Kept in a variable that outlives the query, since bound text is not copied. Without an end,
  // the shape chosen below has no upper bound and ?4 stays unbound.
  const std::optional<std::string> end = pastPrefix(page.prefix);
  const int shape = partitionPageShape(page, end.has_value());
  Query query = connection_.query(pageSql(shape));
  query.bind(1, page.tableId).bind(5, page.limit);
  if (page.after) query.bind(2, *page.after);
  if (!page.prefix.empty()) query.bind(3, page.prefix);
  if (end) query.bind(4, *end);
  std::vector<PartitionRows> result;
  while (query.step()) result.push_back({query.text(0), query.integer(1)});
  return result;
}

std::vector<PartitionRows> SqliteReadTransaction::largestPartitions(int64_t tableId,
                                                                    int64_t limit) {
  // Static so that its address, the key of the prepared statement, stays the same from call to
  // call.
  static const std::string sql = largestPartitionsStatement("?1", "?2");
  Query query = connection_.query(sql.c_str());
  query.bind(1, tableId).bind(2, limit);
  std::vector<PartitionRows> result;
  while (query.step()) result.push_back({query.text(0), query.integer(1)});
  return result;
}

// Without filters the answer comes from the kept counts, is exact and ignores scanBudget. With
// filters the stored rows are read, scanBudget at most, and the second value tells whether the
// count covers them all; if false, the first is only a lower bound.
RowCount SqliteReadTransaction::countRows(int64_t tableId, const std::string* partition,
                                          const ScanFilter& filter, int64_t scanBudget) {
  if (filter.filters.empty()) {
    if (partition) {
      return {single(std::move(connection_
                                   .query("SELECT row_count FROM partition_sizes WHERE table_id = "
                                          "?1 AND partition_key = ?2")
                                   .bind(1, tableId)
                                   .bind(2, *partition))),
              true};
    }
    return {single(std::move(
                connection_.query("SELECT sum(row_count) FROM table_sizes WHERE table_id = ?1")
                    .bind(1, tableId))),
            true};
  }
  // Looks at scanBudget rows at most, then asks whether another follows.
  static const char* const kCounts[] = {
      "SELECT count(*), coalesce(sum(vela_filter(fields, ?3)), 0) FROM (SELECT fields FROM "
      "table_rows WHERE table_id = ?1 LIMIT ?4)",
      "SELECT count(*), coalesce(sum(vela_filter(fields, ?3)), 0) FROM (SELECT fields FROM "
      "table_rows WHERE table_id = ?1 AND partition_key = ?2 LIMIT ?4)"};
  // OFFSET takes the same ?4 as the LIMIT above, so a row comes back only if there are more than
  // scanBudget.
  static const char* const kBeyond[] = {
      "SELECT 1 FROM table_rows WHERE table_id = ?1 LIMIT 1 OFFSET ?4",
      "SELECT 1 FROM table_rows WHERE table_id = ?1 AND partition_key = ?2 LIMIT 1 OFFSET ?4"};
  const int shape = partition ? 1 : 0;
  StoredFieldsFilter evaluator(filter);
  Query count = connection_.query(kCounts[shape]);
  count.bind(1, tableId).bind(4, scanBudget);
  if (partition) count.bind(2, *partition);
  bindFilter(count, 3, evaluator);
  // An aggregate without GROUP BY gives one row even for an empty table, so the result needs no
  // test; coalesce turns the NULL sum of that case into 0.
  count.step();
  const int64_t looked = count.integer(0), passed = count.integer(1);
  // With a budget of 100, 40 rows looked at means the rows ran out and the count is exact. At 100
  // it is still open: exactly 100 rows make the second query find nothing and give true, while 101
  // make it find one and give false.
  if (looked < scanBudget) return {passed, true};
  Query beyond = connection_.query(kBeyond[shape]);
  beyond.bind(1, tableId).bind(4, scanBudget);
  if (partition) beyond.bind(2, *partition);
  return {passed, !beyond.step()};
}

// Adds each change to its partition's count and sums consecutive changes of one table into a
// single write to table_sizes. For changes of +2 and -1 in table 7 and then +1 in table 8, table 7
// gets +1 when the first key of table 8 appears, and table 8 gets its +1 after the loop. Should a
// table come up again later, the upsert adds to its count, so the total still holds.
void SqliteWriteTransaction::writePartitionSizes(const SizeChanges& changes) {
  int64_t tableId = 0, tableChange = 0;
  const auto addToTable = [&] {
    // Skips a table whose changes cancel out, and the first call, made before any table has been
    // summed.
    if (tableChange == 0) return;
    connection_
        .query(
            "INSERT INTO table_sizes (table_id, shard, row_count) VALUES (?1, 0, ?2) ON CONFLICT "
            "(table_id, shard) DO UPDATE SET row_count = row_count + excluded.row_count")
        .bind(1, tableId)
        .bind(2, tableChange)
        .run();
  };
  for (const auto& [key, rows] : changes) {
    if (key.first != tableId) {
      addToTable();
      tableId = key.first;
      tableChange = 0;
    }
    tableChange += rows;
    connection_
        .query(
            "INSERT INTO partition_sizes (table_id, partition_key, row_count) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (table_id, partition_key) DO UPDATE SET row_count = row_count + "
            "excluded.row_count")
        .bind(1, key.first)
        .bind(2, key.second)
        .bind(3, rows)
        .run();
    // A count that has fallen to zero loses its row: 3 rows with a change of -3 leave 0, which
    // this deletes, while a change of -2 leaves 1 and the row stays.
    if (rows < 0) {
      connection_
          .query(
              "DELETE FROM partition_sizes WHERE table_id = ?1 AND partition_key = ?2 AND "
              "row_count = 0")
          .bind(1, key.first)
          .bind(2, key.second)
          .run();
    }
  }
  // The loop writes a table's sum only when the next table begins, so the last one is written
  // here. With no changes at all the sum is 0 and nothing is written.
  addToTable();
}

}  // namespace server
}  // namespace vela
