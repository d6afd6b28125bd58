// The tool's row is the library's vela::DynamicRow: keys, entity tag and
// every field as (name, type, exact text). The tool works in UTF-8, the row
// in UTF-16; this is the one place where the tool's texts enter and leave a
// row. A field keeps the text it travels as (displayText), so a Double keeps
// every digit and a Long its exact decimal text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TypedValue.h"
#include "vela/DynamicRow.h"
#include "vela/Record.h"

namespace velatable {

// Throw InputError for a text that is not valid UTF-8.
vela::DynamicRow makeRow(const std::string& partition, const std::string& rowKey,
                         const std::string& etag = "");
void setPartition(vela::DynamicRow& row, const std::string& partition);
void setRowKey(vela::DynamicRow& row, const std::string& rowKey);
void setEtag(vela::DynamicRow& row, const std::string& etag);
// Replaces the field of that name in its place, or appends one.
void setField(vela::DynamicRow& row, const std::string& name, const TypedValue& value);

std::string partitionOf(const vela::DynamicRow& row);
std::string rowKeyOf(const vela::DynamicRow& row);
std::string etagOf(const vela::DynamicRow& row);

// One field in the tool's terms.
struct FieldText {
  std::string name;
  vela::TableValueType type = vela::String;
  std::string text;
};

// Every field, in the row's order.
std::vector<FieldText> fieldTexts(const vela::DynamicRow& row);
// nullopt when the row has no field of exactly this name.
std::optional<FieldText> findField(const vela::DynamicRow& row, const std::string& name);
// The field read back as a native value of its type (see valueFromText).
std::optional<TypedValue> fieldValue(const vela::DynamicRow& row, const std::string& name);

// The row as the library's client sends and answers it, and back. Every
// field keeps its type and exact value.
vela::Record toRecord(const vela::DynamicRow& row);
std::vector<vela::Record> toRecords(const std::vector<vela::DynamicRow>& rows);
vela::DynamicRow fromRecord(const vela::Record& record);
std::vector<vela::DynamicRow> fromRecords(const std::vector<vela::Record>& records);

}  // namespace velatable
