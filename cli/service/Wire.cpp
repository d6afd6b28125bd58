#include "Wire.h"

namespace velatable {
namespace {

using web::json::value;

const char* compareOpName(vela::ColumnFilterCompareOp op) {
  switch (op) {
    case vela::Less:
      return "LESS";
    case vela::LessOrEqual:
      return "LESS_OR_EQUAL";
    case vela::Equal:
      return "EQUAL";
    case vela::GreaterOrEqual:
      return "GREATER_OR_EQUAL";
    case vela::Greater:
      return "GREATER";
  }
  return "";
}

}  // namespace

std::string wireText(const TypedValue& value) { return displayText(value); }

value fieldObject(const std::string& name, const TypedValue& fieldValue) {
  value field = value::object(true);
  field["name"] = value::string(name);
  field["type"] = value::number(static_cast<int32_t>(valueTypeOf(fieldValue)));
  field["value"] = value::string(wireText(fieldValue));
  return field;
}

value rowObject(const GenericRow& row) {
  value object = value::object(true);
  object["partition"] = value::string(row.partition());
  object["rowKey"] = value::string(row.rowKey());
  object["etag"] = value::string(row.etag());
  if (row.etag() == "*") object["force"] = value::number(1);
  value fields = value::array(row.fields().size());
  for (size_t i = 0; i < row.fields().size(); ++i)
    fields[i] = fieldObject(row.fields()[i].name, row.fields()[i].value);
  object["fields"] = std::move(fields);
  return object;
}

value rowArray(const std::vector<GenericRow>& rows) {
  value array = value::array(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) array[i] = rowObject(rows[i]);
  return array;
}

value filterObject(const ScanRequest& request) {
  value filter = value::object(true);
  filter["condition"] = value::string(request.any ? "MUST_PASS_ONE" : "MUST_PASS_ALL");
  value filters = value::array(request.conditions.size());
  for (size_t i = 0; i < request.conditions.size(); ++i) {
    const WhereCondition& condition = request.conditions[i];
    value entry = value::object(true);
    entry["compareOp"] = value::string(compareOpName(condition.op));
    entry["field"] = fieldObject(condition.field, condition.value);
    filters[i] = std::move(entry);
  }
  filter["fieldFilters"] = std::move(filters);
  return filter;
}

value stringArray(const std::vector<std::string>& texts) {
  value array = value::array(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) array[i] = value::string(texts[i]);
  return array;
}

}  // namespace velatable
