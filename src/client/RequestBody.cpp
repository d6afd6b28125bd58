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

// Integers and booleans pass unchecked, since their text is always plain ASCII. The name goes into
// the message as it is, so callers check its UTF-8 first.
std::optional<Error> checkValue(const std::string& name, const Value& field) {
  if (const std::string* text = std::get_if<std::string>(&field)) {
    if (!utf8::valid(*text)) return invalid("the text of field " + name + " is not UTF-8");
  }
  if (const double* number = std::get_if<double>(&field)) {
    // wireText would turn such a number into an empty text, and the fault would be lost.
    if (!std::isfinite(*number)) return invalid("the Double of field " + name + " is not finite");
  }
  return std::nullopt;
}

}  // namespace

// The phrase in what completes the message: "name in the path" gives "the name in the path is not
// UTF-8".
std::optional<Error> checkText(const std::string& text, const char* what) {
  if (utf8::valid(text)) return std::nullopt;
  return invalid(std::string("the ") + what + " is not UTF-8");
}

std::optional<Error> checkRows(const std::vector<Record>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const Record& row = rows[i];
    // Made only for a message: most calls have none to give.
    const auto at = [i] { return "row " + std::to_string(i); };
    if (row.partition.empty() || row.rowKey.empty())
      return invalid(at() + " has an empty partition key or row key");
    if (!utf8::valid(row.partition) || !utf8::valid(row.rowKey) || !utf8::valid(row.etag))
      return invalid("a key or the entity tag of " + at() + " is not UTF-8");
    for (const Field& field : row.fields) {
      if (!utf8::valid(field.name)) return invalid("a field name of " + at() + " is not UTF-8");
      if (auto error = checkValue(field.name, field.value)) return error;
    }
  }
  return std::nullopt;
}

// A filter without conditions passes.
std::optional<Error> checkFilter(const Filter& filter) {
  for (const FieldCondition& condition : filter.conditions) {
    if (!utf8::valid(condition.field)) return invalid("a filter's field name is not UTF-8");
    if (auto error = checkValue(condition.field, condition.value)) return error;
  }
  return std::nullopt;
}

// Objects are made from their members in order: no member is looked up.
using Members = std::vector<std::pair<utility::string_t, value>>;

// The value is sent as a string whatever its type, and "type" tells how to read it: the integer 5
// goes out as "value":"5", the Double 5 as "value":"5.0".
value fieldObject(const std::string& name, const Value& field) {
  Members members;
  members.reserve(3);
  members.emplace_back("name", value::string(name));
  members.emplace_back("type", value::number(valueType(field)));
  members.emplace_back("value", value::string(wireText(field)));
  // The true keeps the members in the order they were added; with false cpprestsdk sorts them by
  // name.
  return value::object(std::move(members), true);
}

// The elements are gathered first and handed over whole: value::array(n)
// would make n null values, one allocation each, only to replace them.
value rowArray(const std::vector<Record>& rows) {
  std::vector<value> array;
  array.reserve(rows.size());
  for (const Record& row : rows) {
    Members members;
    members.reserve(5);
    members.emplace_back("partition", value::string(row.partition));
    members.emplace_back("rowKey", value::string(row.rowKey));
    members.emplace_back("etag", value::string(row.etag));
    if (row.etag == "*") members.emplace_back("force", value::number(1));
    std::vector<value> fields;
    fields.reserve(row.fields.size());
    for (const Field& field : row.fields) fields.push_back(fieldObject(field.name, field.value));
    members.emplace_back("fields", value::array(std::move(fields)));
    array.push_back(value::object(std::move(members), true));
  }
  return value::array(std::move(array));
}

value filterObject(const Filter& filter) {
  value object = value::object(true);
  // A condition outside the codec's table becomes an empty string and is still sent; compareOp
  // below behaves the same way.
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
  std::vector<value> array;
  array.reserve(texts.size());
  for (const std::string& text : texts) array.push_back(value::string(text));
  return value::array(std::move(array));
}

}  // namespace body
}  // namespace vela
