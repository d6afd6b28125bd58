#include "RowText.h"

#include <stdexcept>

#include "Text.h"

namespace velatable {
namespace {

// toUtf16 throws std::invalid_argument, which is no InputError, so it is translated here. The
// message starts with what, as in "rowKey is not valid UTF-8".
std::u16string utf16(const std::string& text, const std::string& what) {
  try {
    return toUtf16(text);
  } catch (const std::invalid_argument&) {
    throw InputError(what + " is not valid UTF-8");
  }
}

FieldText toolField(const vela::DynamicRow::Field& field) {
  return FieldText{toUtf8(field.name), field.type, toUtf8(field.text)};
}

// Each item converted by convert, in order.
template <class To, class From>
std::vector<To> converted(const std::vector<From>& items, To (*convert)(const From&)) {
  std::vector<To> out;
  out.reserve(items.size());
  for (const From& item : items) out.push_back(convert(item));
  return out;
}

}  // namespace

vela::DynamicRow makeRow(const std::string& partition, const std::string& rowKey,
                         const std::string& etag) {
  vela::DynamicRow row;
  setPartition(row, partition);
  setRowKey(row, rowKey);
  setEtag(row, etag);
  return row;
}

void setPartition(vela::DynamicRow& row, const std::string& partition) {
  row.setPartitionKey(utf16(partition, "partition"));
}

void setRowKey(vela::DynamicRow& row, const std::string& rowKey) {
  row.setRowKey(utf16(rowKey, "rowKey"));
}

void setEtag(vela::DynamicRow& row, const std::string& etag) { row.setETag(utf16(etag, "etag")); }

// Type and text must come from the same value, or fieldValue and toRecord could not parse the text
// later: 2.5 is stored as a Double with the text "2.5".
void setField(vela::DynamicRow& row, const std::string& name, const TypedValue& value) {
  row.set(utf16(name, "a field name"), valueTypeOf(value),
          utf16(displayText(value), "field " + name));
}

std::string partitionOf(const vela::DynamicRow& row) { return toUtf8(row.getPartitionKey()); }

std::string rowKeyOf(const vela::DynamicRow& row) { return toUtf8(row.getRowKey()); }

std::string etagOf(const vela::DynamicRow& row) { return toUtf8(row.getETag()); }

std::vector<FieldText> fieldTexts(const vela::DynamicRow& row) {
  std::vector<FieldText> fields;
  fields.reserve(row.fields().size());
  for (const vela::DynamicRow::Field& field : row.fields()) fields.push_back(toolField(field));
  return fields;
}

std::optional<FieldText> findField(const vela::DynamicRow& row, const std::string& name) {
  const vela::DynamicRow::Field* field = row.find(utf16(name, "a field name"));
  if (field == nullptr) return std::nullopt;
  return toolField(*field);
}

// The text is parsed on each call. One that does not read as its type, such as "abc" for a Long,
// throws InputError; nullopt means only that the field is absent.
std::optional<TypedValue> fieldValue(const vela::DynamicRow& row, const std::string& name) {
  const std::optional<FieldText> field = findField(row, name);
  if (!field) return std::nullopt;
  return valueFromText(field->type, field->text);
}

vela::Record toRecord(const vela::DynamicRow& row) {
  vela::Record record{partitionOf(row), rowKeyOf(row), etagOf(row), {}};
  record.fields.reserve(row.fields().size());
  for (const vela::DynamicRow::Field& field : row.fields()) {
    const FieldText text = toolField(field);
    record.fields.push_back(vela::Field{text.name, valueFromText(text.type, text.text)});
  }
  return record;
}

std::vector<vela::Record> toRecords(const std::vector<vela::DynamicRow>& rows) {
  return converted(rows, toRecord);
}

// Two fields of one name in the record end as one in the row, with the later value, since setField
// replaces.
vela::DynamicRow fromRecord(const vela::Record& record) {
  vela::DynamicRow row = makeRow(record.partition, record.rowKey, record.etag);
  for (const vela::Field& field : record.fields) setField(row, field.name, field.value);
  return row;
}

std::vector<vela::DynamicRow> fromRecords(const std::vector<vela::Record>& records) {
  return converted(records, fromRecord);
}

}  // namespace velatable
