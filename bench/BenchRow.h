// The caller's row class of the benchmarks: a customer record with one field
// of each value type, written the way a host developer would write it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vela/TableRow.h"

namespace vela {
namespace bench {

class BenchRow : public TableRow {
 public:
  // Adds "name" String, "age" Long, "score" Double, "active" Bool.
  void serialize(ITableRowSerializeContext* context) override;
  // Reads back each field whose column the bag holds.
  void deserialize(ITableRowSerializeContext* context) override;

  std::u16string name;
  int64_t age = 0;
  double score = 0;
  bool active = false;
};

// The rows of the data set: partition "p1", row keys "row000000" onwards,
// empty entity tags, fields that vary with the index.
std::vector<BenchRow> makeRows(int count);

// Plain pointers to the rows, as the write operations take them.
std::vector<ITableRow*> pointersTo(std::vector<BenchRow>& rows);

}  // namespace bench
}  // namespace vela
