#include "GenericRow.h"

#include "Text.h"

namespace velatable {
namespace {

TypedValue nativeValue(const vela::ITableColumn& column) {
  const std::u16string text = column.getValue();
  switch (column.getValueType()) {
    case vela::Long:
      return static_cast<int64_t>(vela::ITableColumn::ValueAsLong(text));
    case vela::Double:
      return vela::ITableColumn::ValueAsDouble(text);
    case vela::Bool:
      return vela::ITableColumn::ValueAsBool(text);
    default:
      return toUtf8(text);
  }
}

}  // namespace

std::shared_ptr<vela::ITableColumn> makeColumn(const std::string& name, const TypedValue& value) {
  std::u16string text;
  switch (value.index()) {
    case 1:
      text = vela::ITableColumn::ValueAsString(std::get<int64_t>(value));
      break;
    case 2:
      text = vela::ITableColumn::ValueAsString(std::get<double>(value));
      break;
    case 3:
      text = vela::ITableColumn::ValueAsString(std::get<bool>(value));
      break;
    default:
      text = toUtf16(std::get<std::string>(value));
  }
  return vela::ITableColumn::create(toUtf16(name), valueTypeOf(value), std::move(text));
}

GenericRow::GenericRow(const std::string& partition, const std::string& rowKey,
                       const std::string& etag) {
  setPartitionKey(toUtf16(partition));
  setRowKey(toUtf16(rowKey));
  setETag(toUtf16(etag));
}

std::string GenericRow::partition() const { return toUtf8(getPartitionKey()); }
std::string GenericRow::rowKey() const { return toUtf8(getRowKey()); }
std::string GenericRow::etag() const { return toUtf8(getETag()); }

void GenericRow::set(const std::string& name, TypedValue value) {
  for (Field& field : fields_) {
    if (field.name == name) {
      field.value = std::move(value);
      return;
    }
  }
  fields_.push_back(Field{name, std::move(value)});
}

const TypedValue* GenericRow::find(const std::string& name) const {
  for (const Field& field : fields_) {
    if (field.name == name) return &field.value;
  }
  return nullptr;
}

void GenericRow::serialize(vela::ITableRowSerializeContext* context) {
  for (const Field& field : fields_) {
    context->addColumn(makeColumn(field.name, field.value));
  }
}

void GenericRow::deserialize(vela::ITableRowSerializeContext* context) {
  // The interface looks columns up by name only; a row that does not know its
  // field names in advance lists them through the bag class the library hands
  // out.
  const auto* bag = dynamic_cast<const vela::TableRowSerializeContext*>(context);
  if (bag == nullptr) return;
  fields_.clear();
  for (const auto& column : bag->getColumns()) {
    set(toUtf8(column->getColumnName()), nativeValue(*column));
  }
}

}  // namespace velatable
