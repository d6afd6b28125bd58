// A row class of the kind a caller writes, for the row-reader target. Its
// deserialize first checks what the row reader promises about the bag (every
// column's text converts back to its type and to the same text), then reads
// its own fields the way a real row does: "age" through ValueAsLong, "score"
// through ValueAsDouble, "active" through ValueAsBool, whatever the type of
// the column the answer gave (its fields mapped as a caller maps them); those
// conversions may throw, as in a caller's row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vela/RowMapping.h"

namespace vela {
namespace fuzz {

class CheckingRow final : public MappedRow<CheckingRow> {
 public:
  void deserialize(ITableRowSerializeContext* context) override;

  int deserializeCalls = 0;
  // The bag's columns as deserialize saw them: name, type and text.
  struct Seen {
    std::u16string name;
    TableValueType type;
    std::u16string text;
  };
  std::vector<Seen> seen;

  std::optional<std::u16string> name;
  std::optional<int64_t> age;
  std::optional<double> score;
  std::optional<bool> active;

  static constexpr auto columns() {
    return vela::columns(column(u"name", &CheckingRow::name), column(u"age", &CheckingRow::age),
                         column(u"score", &CheckingRow::score),
                         column(u"active", &CheckingRow::active));
  }
};

}  // namespace fuzz
}  // namespace vela
