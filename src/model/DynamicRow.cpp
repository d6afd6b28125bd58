#include "vela/DynamicRow.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vela {
namespace {

using Field = DynamicRow::Field;

// Replaces the field of that name in its place, or appends one.
void upsert(std::vector<Field>& fields, const std::u16string& name, TableValueType type,
            std::u16string text) {
  for (Field& field : fields) {
    if (field.name == name) {
      field.type = type;
      field.text = std::move(text);
      return;
    }
  }
  fields.push_back(Field{name, type, std::move(text)});
}

}  // namespace

DynamicRow::DynamicRow() = default;

DynamicRow::DynamicRow(const std::u16string& partitionKey, const std::u16string& rowKey,
                       const std::u16string& eTag) {
  setPartitionKey(partitionKey);
  setRowKey(rowKey);
  setETag(eTag);
}

DynamicRow::DynamicRow(const DynamicRow&) = default;

DynamicRow::DynamicRow(DynamicRow&& other) noexcept
    : TableRow(std::move(other)), fields_(std::move(other.fields_)) {
  other.fields_.clear();
}

DynamicRow& DynamicRow::operator=(const DynamicRow&) = default;

DynamicRow& DynamicRow::operator=(DynamicRow&& other) noexcept {
  if (this == &other) return *this;
  TableRow::operator=(std::move(other));
  fields_ = std::move(other.fields_);
  other.fields_.clear();
  return *this;
}

DynamicRow::~DynamicRow() = default;

const std::vector<DynamicRow::Field>& DynamicRow::fields() const { return fields_; }

const DynamicRow::Field* DynamicRow::find(const std::u16string& name) const {
  for (const Field& field : fields_) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

bool DynamicRow::has(const std::u16string& name) const { return find(name) != nullptr; }

void DynamicRow::set(const std::u16string& name, TableValueType type, std::u16string text) {
  upsert(fields_, name, type, std::move(text));
}

void DynamicRow::setString(const std::u16string& name, std::u16string value) {
  set(name, String, std::move(value));
}

void DynamicRow::setLong(const std::u16string& name, int64_t value) {
  set(name, Long, ITableColumn::ValueAsString(value));
}

void DynamicRow::setDouble(const std::u16string& name, double value) {
  set(name, Double, ITableColumn::ValueAsString(value));
}

void DynamicRow::setBool(const std::u16string& name, bool value) {
  set(name, Bool, ITableColumn::ValueAsString(value));
}

bool DynamicRow::remove(const std::u16string& name) {
  const auto found = std::find_if(fields_.begin(), fields_.end(),
                                  [&](const Field& field) { return field.name == name; });
  if (found == fields_.end()) return false;
  fields_.erase(found);
  return true;
}

void DynamicRow::clearFields() { fields_.clear(); }

std::optional<std::u16string> DynamicRow::getString(const std::u16string& name) const {
  const Field* field = find(name);
  if (field == nullptr) return std::nullopt;
  return field->text;
}

std::optional<int64_t> DynamicRow::getLong(const std::u16string& name) const {
  const Field* field = find(name);
  if (field == nullptr) return std::nullopt;
  return ITableColumn::ValueAsLong(field->text);
}

std::optional<double> DynamicRow::getDouble(const std::u16string& name) const {
  const Field* field = find(name);
  if (field == nullptr) return std::nullopt;
  return ITableColumn::ValueAsDouble(field->text);
}

std::optional<bool> DynamicRow::getBool(const std::u16string& name) const {
  const Field* field = find(name);
  if (field == nullptr) return std::nullopt;
  return ITableColumn::ValueAsBool(field->text);
}

void DynamicRow::serialize(ITableRowSerializeContext* context) {
  for (const Field& field : fields_) {
    context->addColumn(ITableColumn::create(field.name, field.type, field.text));
  }
}

void DynamicRow::deserialize(ITableRowSerializeContext* context) {
  // The interface looks columns up by name only; the columns of an unknown
  // shape can be listed only through the bag class itself.
  const auto* bag = dynamic_cast<const TableRowSerializeContext*>(context);
  if (bag == nullptr) {
    throw std::invalid_argument("DynamicRow reads only a TableRowSerializeContext");
  }
  std::vector<Field> read;
  read.reserve(bag->getColumns().size());
  for (const auto& column : bag->getColumns()) {
    upsert(read, column->getColumnName(), column->getValueType(), column->getValue());
  }
  fields_ = std::move(read);
}

}  // namespace vela
