/*
 * Builds the benchmark rows purely from their index, so equal counts give equal data.
 */
#include "BenchRow.h"

#include <cstdio>

namespace vela {
namespace bench {

std::vector<BenchRow> makeRows(int count) {
  std::vector<BenchRow> rows(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "row%06d", i);
    char name[32];
    std::snprintf(name, sizeof name, "Customer %06d", i);
    BenchRow& row = rows[static_cast<size_t>(i)];
    row.setPartitionKey(u"p1");
    row.setRowKey(std::u16string(key, key + std::char_traits<char>::length(key)));
    row.name.assign(name, name + std::char_traits<char>::length(name));
    // Row 71 gets age 19, score 17.75 and active true; row 0 gets 18, 0 and false.
    row.age = 18 + i % 70;
    row.score = i * 0.25;
    row.active = i % 3 != 0;
  }
  return rows;
}

// The pointers lead into the caller's vector and dangle once it is resized or destroyed.
std::vector<ITableRow*> pointersTo(std::vector<BenchRow>& rows) {
  std::vector<ITableRow*> pointers;
  pointers.reserve(rows.size());
  for (BenchRow& row : rows) pointers.push_back(&row);
  return pointers;
}

}  // namespace bench
}  // namespace vela
