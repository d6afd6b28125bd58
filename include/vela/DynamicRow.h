// A row of any shape: the key fields of TableRow plus every column it is
// given, kept as (name, type, text) in order. For tools and for reading data
// whose shape is not known in advance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vela/Export.h"
#include "vela/TableColumn.h"
#include "vela/TableRow.h"

namespace vela {

// Final, so that it is always destroyed as itself: its bases have no virtual
// destructor.
class VELA_API DynamicRow final : public TableRow {
 public:
  // One column as the row keeps it: the text exactly as given or read, the
  // type as given, also a type outside String..Bool.
  struct Field {
    std::u16string name;
    TableValueType type = String;
    std::u16string text;
  };

  DynamicRow();
  DynamicRow(const std::u16string& partitionKey, const std::u16string& rowKey,
             const std::u16string& eTag = std::u16string());
  DynamicRow(const DynamicRow&);
  DynamicRow(DynamicRow&&) noexcept;
  DynamicRow& operator=(const DynamicRow&);
  DynamicRow& operator=(DynamicRow&&) noexcept;
  ~DynamicRow();

  // Every field, in the order first set; one per name.
  const std::vector<Field>& fields() const;
  // nullptr when the row has no field of exactly this name.
  const Field* find(const std::u16string& name) const;
  bool has(const std::u16string& name) const;

  // Each setter replaces the field of that name in its place, or appends one.
  void set(const std::u16string& name, TableValueType type, std::u16string text);
  void setString(const std::u16string& name, std::u16string value);
  void setLong(const std::u16string& name, int64_t value);
  void setDouble(const std::u16string& name, double value);
  void setBool(const std::u16string& name, bool value);
  // False when there was no such field.
  bool remove(const std::u16string& name);
  void clearFields();

  // The field's text read with the conversion of the asked type, whatever the
  // field's own type (as a mapped row reads it): nullopt when the row has no
  // such field; getLong and getDouble throw what ValueAsLong and
  // ValueAsDouble throw for a text that is no number.
  std::optional<std::u16string> getString(const std::u16string& name) const;
  std::optional<int64_t> getLong(const std::u16string& name) const;
  std::optional<double> getDouble(const std::u16string& name) const;
  std::optional<bool> getBool(const std::u16string& name) const;

  // One column per field, in order.
  void serialize(ITableRowSerializeContext* context) override;
  // The row's fields become the bag's columns, in the bag's order; a name
  // met again replaces the earlier field in its place, as the service keeps
  // it. Lists the columns through TableRowSerializeContext, the bag the
  // library hands to every read; any other bag throws std::invalid_argument
  // and leaves the fields as they were.
  void deserialize(ITableRowSerializeContext* context) override;

 private:
  std::vector<Field> fields_;
};

}  // namespace vela
