/*
 * Builds the SQL that lists a table's partitions from the kept counts, and the bounds it compares
 * with. A page's optional conditions form a bit mask, which is both the way each statement is put
 * together and its index in the list.
 */
#include "storage/KeptSizes.h"

namespace vela {
namespace server {
namespace {

enum PageBits { kAfter = 1, kPrefix = 2, kPastPrefix = 4 };

}  // namespace

// Trailing 0xFF bytes cannot be raised, so they are dropped and the byte before them is raised
// instead: "ab" gives "ac", and "a" followed by 0xFF gives "b".
std::optional<std::string> pastPrefix(const std::string& prefix) {
  std::string end = prefix;
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
  if (end.empty()) return std::nullopt;
  end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return end;
}

// With after and a prefix set but no name past it, the shape is 1 + 2 = 3.
int partitionPageShape(const PartitionQuery& page, bool pastPrefix) {
  return (page.after ? kAfter : 0) | (page.prefix.empty() ? 0 : kPrefix) |
         (pastPrefix ? kPastPrefix : 0);
}

std::vector<std::string> partitionPageStatements(const std::array<const char*, 5>& placeholders) {
  const auto [table, after, prefix, past, limit] = placeholders;
  std::vector<std::string> all;
  // Statements are added in ascending shape order, so all[shape] is the one partitionPageShape
  // means.
  for (int shape = 0; shape < 8; ++shape) {
    std::string sql = "SELECT partition_key, row_count FROM partition_sizes WHERE table_id = ";
    sql += table;
    if (shape & kAfter) sql += std::string(" AND partition_key > ") + after;
    if (shape & kPrefix) sql += std::string(" AND partition_key >= ") + prefix;
    if (shape & kPastPrefix) sql += std::string(" AND partition_key < ") + past;
    all.push_back(sql + " ORDER BY partition_key LIMIT " + limit);
  }
  return all;
}

// The order must stay that of kLargestPartitionsIndex, or the database has to sort the table's
// partitions before it can apply the limit.
std::string largestPartitionsStatement(const char* table, const char* limit) {
  return std::string("SELECT partition_key, row_count FROM partition_sizes WHERE table_id = ") +
         table + " ORDER BY row_count DESC, partition_key LIMIT " + limit;
}

}  // namespace server
}  // namespace vela
