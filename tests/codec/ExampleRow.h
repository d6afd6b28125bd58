// The example row class of docs/row-classes.md, word for word, so that it
// compiles and behaves as the document says.
#pragma once

#include <cstdint>
#include <string>

#include "vela/TableRow.h"

namespace vela {
namespace testing {

// A person as the host keeps it: four fields of its own beside the keys.
class PersonRow : public vela::TableRow {
 public:
  std::u16string name;
  int64_t age = 0;
  double height = 0.0;
  bool active = false;

  // One column per field, its text made by ValueAsString.
  void serialize(vela::ITableRowSerializeContext* context) override {
    using vela::ITableColumn;
    context->addColumn(ITableColumn::create(u"name", vela::String, name));
    context->addColumn(ITableColumn::create(u"age", vela::Long, ITableColumn::ValueAsString(age)));
    context->addColumn(
        ITableColumn::create(u"height", vela::Double, ITableColumn::ValueAsString(height)));
    context->addColumn(
        ITableColumn::create(u"active", vela::Bool, ITableColumn::ValueAsString(active)));
  }

  // A field the answer did not carry keeps its value. ValueAsLong and
  // ValueAsDouble throw for text that is no number; the read then drops the row.
  void deserialize(vela::ITableRowSerializeContext* context) override {
    using vela::ITableColumn;
    if (auto column = context->getColumn(u"name")) name = column->getValue();
    if (auto column = context->getColumn(u"age")) {
      age = ITableColumn::ValueAsLong(column->getValue());
    }
    if (auto column = context->getColumn(u"height")) {
      height = ITableColumn::ValueAsDouble(column->getValue());
    }
    if (auto column = context->getColumn(u"active")) {
      active = ITableColumn::ValueAsBool(column->getValue());
    }
  }
};

}  // namespace testing
}  // namespace vela
