#include "client/RequestBody.h"

#include <cmath>

#include "Text.h"
#include "client/Errors.h"
#include "client/Utf8.h"
#include "codec/FilterCodec.h"

namespace vela {
namespace body {
namespace {

using web::json::value;

Error invalid(std::string message) {
  return errorOf(ErrorKind::InvalidArgument, std::move(message));
}

std::optional<Error> checkValue(const std::string& name, const Value& field) {
  if (const std::string* text = std::get_if<std::string>(&field)) {
    if (!utf8::valid(*text)) return invalid("the text of field " + name + " is not UTF-8");
  }
  if (const double* number = std::get_if<double>(&field)) {
    if (!std::isfinite(*number)) return invalid("the Double of field " + name + " is not finite");
  }
  return std::nullopt;
}

}  // namespace

std::optional<Error> checkText(const std::string& text, const char* what) {
  if (utf8::valid(text)) return std::nullopt;
  return invalid(std::string("the ") + what + " is not UTF-8");
}

std::optional<Error> checkRows(const std::vector<Record>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const Record& row = rows[i];
    const std::string at = "row " + std::to_string(i);
    if (row.partition.empty() || row.rowKey.empty())
      return invalid(at + " has an empty partition key or row key");
    if (!utf8::valid(row.partition) || !utf8::valid(row.rowKey) || !utf8::valid(row.etag))
      return invalid("a key or the entity tag of " + at + " is not UTF-8");
    for (const Field& field : row.fields) {
      if (!utf8::valid(field.name)) return invalid("a field name of " + at + " is not UTF-8");
      if (auto error = checkValue(field.name, field.value)) return error;
    }
  }
  return std::nullopt;
}

std::optional<Error> checkFilter(const Filter& filter) {
  for (const FieldCondition& condition : filter.conditions) {
    if (!utf8::valid(condition.field)) return invalid("a filter's field name is not UTF-8");
    if (auto error = checkValue(condition.field, condition.value)) return error;
  }
  return std::nullopt;
}

value fieldObject(const std::string& name, const Value& field) {
  value object = value::object(true);
  object["name"] = value::string(name);
  object["type"] = value::number(valueType(field));
  object["value"] = value::string(wireText(field));
  return object;
}

value rowArray(const std::vector<Record>& rows) {
  value array = value::array(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Record& row = rows[i];
    value object = value::object(true);
    object["partition"] = value::string(row.partition);
    object["rowKey"] = value::string(row.rowKey);
    object["etag"] = value::string(row.etag);
    if (row.etag == "*") object["force"] = value::number(1);
    value fields = value::array(row.fields.size());
    for (size_t f = 0; f < row.fields.size(); ++f)
      fields[f] = fieldObject(row.fields[f].name, row.fields[f].value);
    object["fields"] = std::move(fields);
    array[i] = std::move(object);
  }
  return array;
}

value filterObject(const Filter& filter) {
  value object = value::object(true);
  object["condition"] = value::string(text::toUtf8(codec::conditionName(filter.condition)));
  value filters = value::array(filter.conditions.size());
  for (size_t i = 0; i < filter.conditions.size(); ++i) {
    const FieldCondition& condition = filter.conditions[i];
    value entry = value::object(true);
    entry["compareOp"] = value::string(text::toUtf8(codec::compareOpName(condition.op)));
    entry["field"] = fieldObject(condition.field, condition.value);
    filters[i] = std::move(entry);
  }
  object["fieldFilters"] = std::move(filters);
  return object;
}

value stringArray(const std::vector<std::string>& texts) {
  value array = value::array(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) array[i] = value::string(texts[i]);
  return array;
}

}  // namespace body
}  // namespace vela
