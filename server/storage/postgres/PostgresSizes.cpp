// The row counts of the PostgreSQL transactions, written with the rows
// (UnitTransaction.h): partition_sizes holds each partition's, table_sizes
// each table's in 16 shards, of which a unit adds to one at random, so that
// no single row is written by every writer of a table.
#include <random>
#include <string>
#include <vector>

#include "storage/KeptSizes.h"
#include "storage/postgres/PostgresTransactions.h"

namespace vela {
namespace server {
namespace pg {
namespace {

constexpr int64_t kTableShards = 16;

// Every page binds all five parameters, whichever its shape compares with.
const char* pageSql(int shape) {
  static const std::vector<std::string> texts =
      partitionPageStatements({"$1", "$3", "$4", "$5", "$2"});
  return texts[static_cast<std::size_t>(shape)].c_str();
}

int64_t randomShard() {
  thread_local std::minstd_rand random{std::random_device{}()};
  return static_cast<int64_t>(random() % kTableShards);
}

}  // namespace

std::vector<PartitionRows> PostgresReadTransaction::partitions(const PartitionQuery& page) {
  const std::optional<std::string> end = pastPrefix(page.prefix);
  Params params;
  params.int64(page.tableId).int64(page.limit);
  params.bytea(page.after.value_or("")).bytea(page.prefix).bytea(end.value_or(""));
  const int shape = partitionPageShape(page, end.has_value());
  const Result sizes = connection_.run(pageSql(shape), params);
  std::vector<PartitionRows> out;
  for (int row = 0; row < sizes.rows(); ++row) {
    out.push_back(PartitionRows{sizes.string(row, 0), sizes.integer(row, 1)});
  }
  return out;
}

std::vector<PartitionRows> PostgresReadTransaction::largestPartitions(int64_t tableId,
                                                                      int64_t limit) {
  static const std::string sql = largestPartitionsStatement("$1", "$2");
  const Result sizes = connection_.run(sql.c_str(), Params().int64(tableId).int64(limit));
  std::vector<PartitionRows> out;
  for (int row = 0; row < sizes.rows(); ++row) {
    out.push_back(PartitionRows{sizes.string(row, 0), sizes.integer(row, 1)});
  }
  return out;
}

// In (table, partition) order, so that two units lock the count rows they
// share in the same order. Deferred (Connection::defer): the counts go with
// the commit.
void PostgresWriteTransaction::writePartitionSizes(const SizeChanges& changes) {
  std::vector<int64_t> tables, counts, shardTables, shards, shardCounts;
  std::vector<std::string_view> partitions, emptied;
  std::vector<int64_t> emptiedTables;
  const int64_t shard = randomShard();
  for (const auto& [key, rows] : changes) {
    tables.push_back(key.first);
    partitions.push_back(key.second);
    counts.push_back(rows);
    if (rows < 0) {
      emptiedTables.push_back(key.first);
      emptied.push_back(key.second);
    }
    if (shardTables.empty() || shardTables.back() != key.first) {
      shardTables.push_back(key.first);
      shards.push_back(shard);
      shardCounts.push_back(0);
    }
    shardCounts.back() += rows;
  }
  connection_.defer(
      "INSERT INTO partition_sizes AS s (table_id, partition_key, row_count) SELECT * FROM "
      "unnest($1::bigint[], $2::bytea[], $3::bigint[]) ON CONFLICT (table_id, partition_key) DO "
      "UPDATE SET row_count = s.row_count + excluded.row_count",
      Params().int64Array(tables).byteaArray(partitions).int64Array(counts));
  if (!emptied.empty()) {
    connection_.defer(
        "DELETE FROM partition_sizes WHERE (table_id, partition_key) IN (SELECT * FROM "
        "unnest($1::bigint[], $2::bytea[])) AND row_count = 0",
        Params().int64Array(emptiedTables).byteaArray(emptied));
  }
  connection_.defer(
      "INSERT INTO table_sizes AS s (table_id, shard, row_count) SELECT * FROM "
      "unnest($1::bigint[], $2::bigint[], $3::bigint[]) ON CONFLICT (table_id, shard) DO UPDATE "
      "SET row_count = s.row_count + excluded.row_count",
      Params().int64Array(shardTables).int64Array(shards).int64Array(shardCounts));
}

// The partition's count row first, then the table's shard, as
// writePartitionSizes takes them, so that two units never wait for each
// other's rows in opposite orders.
void PostgresWriteTransaction::deferRemoval(int64_t tableId, const std::string& partition,
                                            const std::vector<std::string_view>& rowKeys) {
  static constexpr char kRemove[] = R"sql(
WITH gone AS (
  DELETE FROM table_rows WHERE table_id = $1 AND partition_key = $2 AND row_key = ANY ($3)
  RETURNING 1),
taken AS (SELECT count(*) AS n FROM gone),
partition_count AS (
  UPDATE partition_sizes s SET row_count = s.row_count - taken.n FROM taken
  WHERE s.table_id = $1 AND s.partition_key = $2 AND taken.n > 0
  RETURNING 1)
INSERT INTO table_sizes AS s (table_id, shard, row_count)
SELECT $1, $4, -taken.n FROM taken WHERE taken.n > 0
ON CONFLICT (table_id, shard) DO UPDATE SET row_count = s.row_count + excluded.row_count
)sql";
  connection_.defer(kRemove, Params().int64(tableId).bytea(partition).byteaArray(rowKeys).int64(randomShard()));
  // A statement sees the rows as they were before it: a partition emptied
  // above is forgotten by the next one.
  connection_.defer(
      "DELETE FROM partition_sizes WHERE table_id = $1 AND partition_key = $2 AND row_count = 0",
      Params().int64(tableId).bytea(partition));
}

}  // namespace pg
}  // namespace server
}  // namespace vela
