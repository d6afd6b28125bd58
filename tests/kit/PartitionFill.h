// A store filled with a table of many partitions, written through the
// storage interface before a server opens it: how the benchmarks and the
// browser tests get a table of a million partitions in seconds, not the
// minutes the protocol's 100-row batches would take.
#pragma once

#include <functional>
#include <string>

namespace vela {
namespace testing {

struct PartitionFill {
  std::string owner;
  std::string namespaceName;
  std::string tableName;
  int partitions;
  // The rows of partition i (row keys r0000000, r0000001, …); one when unset.
  std::function<int(int)> rowsOf;
};

// p0000000, p0000001, …: byte order is number order.
std::string partitionName(int i);

// Makes the namespace and table (when missing) in the store at location (a
// --db location: a SQLite file or a PostgreSQL URI) and writes the rows.
void fillPartitions(const std::string& location, const PartitionFill& fill);

}  // namespace testing
}  // namespace vela
