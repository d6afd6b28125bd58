// What both backends' kept row counts share (see UnitTransaction.h): the
// tables partition_sizes (table_id, partition_key, row_count) and
// table_sizes (table_id, shard, row_count), the statement that counts them
// once from the rows (a store made before they were kept), and the shapes of
// a page of partitions.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "storage/Storage.h"

namespace vela {
namespace server {

// Plain SQL that both backends take, run in the transaction that makes the
// tables, while nothing else writes rows.
constexpr char kCountSizesOnce[] = R"sql(
DELETE FROM partition_sizes;
DELETE FROM table_sizes;
INSERT INTO partition_sizes (table_id, partition_key, row_count)
  SELECT table_id, partition_key, count(*) FROM table_rows GROUP BY table_id, partition_key;
INSERT INTO table_sizes (table_id, shard, row_count)
  SELECT table_id, 0, count(*) FROM table_rows GROUP BY table_id;
)sql";

// The largest partitions of a table in the order of this index, so that
// they cost their own number. Not a layout of its own: a store without it
// gets it when it is opened, and a server before it keeps it as any index.
constexpr char kLargestPartitionsIndex[] =
    "CREATE INDEX IF NOT EXISTS partition_sizes_by_rows ON partition_sizes (table_id, row_count "
    "DESC, partition_key)";

// A page's shape: which of after, the prefix and the name past the prefix
// it compares with; an index into partitionPageStatements().
int partitionPageShape(const PartitionQuery& page, bool pastPrefix);

// The SELECT of each shape, with the backend's placeholders for the table,
// after, the prefix, the name past it and the limit, in that order.
std::vector<std::string> partitionPageStatements(const std::array<const char*, 5>& placeholders);

// The SELECT of the largest partitions, which that index answers in order,
// with the backend's placeholders for the table and the limit.
std::string largestPartitionsStatement(const char* table, const char* limit);

}  // namespace server
}  // namespace vela
