// The caller's row class of the benchmarks: a customer record with one field
// of each value type, written the way a host developer would write it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vela/RowMapping.h"

namespace vela {
namespace bench {

// "name" String, "age" Long, "score" Double, "active" Bool.
class BenchRow : public MappedRow<BenchRow> {
 public:
  std::u16string name;
  int64_t age = 0;
  double score = 0;
  bool active = false;

  static constexpr auto columns() {
    return vela::columns(column(u"name", &BenchRow::name), column(u"age", &BenchRow::age),
                         column(u"score", &BenchRow::score),
                         column(u"active", &BenchRow::active));
  }
};

// The rows of the data set: partition "p1", row keys "row000000" onwards,
// empty entity tags, fields that vary with the index.
std::vector<BenchRow> makeRows(int count);

// Plain pointers to the rows, as the write operations take them.
std::vector<ITableRow*> pointersTo(std::vector<BenchRow>& rows);

}  // namespace bench
}  // namespace vela
