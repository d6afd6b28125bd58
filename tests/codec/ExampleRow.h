// The example row classes of docs/row-classes.md, word for word, so that they
// compile and behave as the document says: the mapped class, and the same
// class written by hand as the mapping expands it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vela/RowMapping.h"
#include "vela/TableRow.h"

namespace vela {
namespace testing {

// A person as the host keeps it: five fields of its own beside the keys.
class PersonRow final : public vela::MappedRow<PersonRow> {
 public:
  std::u16string name;
  int64_t age = 0;
  double height = 0.0;
  bool active = false;
  std::optional<std::u16string> email;  // no column while empty

  static constexpr auto columns() {
    return vela::columns(
        vela::column(u"name", &PersonRow::name), vela::column(u"age", &PersonRow::age),
        vela::column(u"height", &PersonRow::height), vela::column(u"active", &PersonRow::active),
        vela::column(u"email", &PersonRow::email));
  }
};

// The same person without the mapping.
class HandWrittenPersonRow final : public vela::TableRow {
 public:
  std::u16string name;
  int64_t age = 0;
  double height = 0.0;
  bool active = false;
  std::optional<std::u16string> email;

  // One column per field, its text made by ValueAsString.
  void serialize(vela::ITableRowSerializeContext* context) override {
    using vela::ITableColumn;
    context->addColumn(ITableColumn::create(u"name", vela::String, name));
    context->addColumn(ITableColumn::create(u"age", vela::Long, ITableColumn::ValueAsString(age)));
    context->addColumn(
        ITableColumn::create(u"height", vela::Double, vela::exactDoubleText(height)));
    context->addColumn(
        ITableColumn::create(u"active", vela::Bool, ITableColumn::ValueAsString(active)));
    if (email) context->addColumn(ITableColumn::create(u"email", vela::String, *email));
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
    if (auto column = context->getColumn(u"email")) email = column->getValue();
  }
};

}  // namespace testing
}  // namespace vela
