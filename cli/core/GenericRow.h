// A row of any shape: the key fields of TableRow plus named, typed fields in
// the order they were set. It is the tool's one row class and shows what a
// host's own row class does: serialize() turns native values into columns,
// deserialize() turns the columns of an answer back into native values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TypedValue.h"
#include "vela/TableRow.h"

namespace velatable {

struct Field {
  std::string name;
  TypedValue value;
};

// A column of the value's type, its text made by the library's conversions.
std::shared_ptr<vela::ITableColumn> makeColumn(const std::string& name, const TypedValue& value);

class GenericRow final : public vela::TableRow {
 public:
  GenericRow() = default;
  GenericRow(const std::string& partition, const std::string& rowKey, const std::string& etag = "");

  std::string partition() const;
  std::string rowKey() const;
  std::string etag() const;

  // Replaces the value of a field already present (keeping its place) or
  // appends a new one.
  void set(const std::string& name, TypedValue value);
  // nullptr when the row has no such field.
  const TypedValue* find(const std::string& name) const;
  const std::vector<Field>& fields() const { return fields_; }

  // One column per field, the text made by the library's own conversions.
  void serialize(vela::ITableRowSerializeContext* context) override;
  // Takes every column of the bag. A column of an unknown type is kept as a
  // String with its text. Throws what the library's conversions throw on a
  // text that does not match its type.
  void deserialize(vela::ITableRowSerializeContext* context) override;

 private:
  std::vector<Field> fields_;
};

}  // namespace velatable
