#include "RowJson.h"

#include <cpprest/json.h>

#include <cmath>

#include "Text.h"

namespace velatable {
namespace {

constexpr char kPartition[] = "partition";
constexpr char kRowKey[] = "rowKey";
constexpr char kEtag[] = "etag";

TypedValue fieldValue(const std::string& name, const web::json::value& value) {
  switch (value.type()) {
    case web::json::value::String:
      return value.as_string();
    case web::json::value::Boolean:
      return value.as_bool();
    case web::json::value::Number: {
      if (value.is_double()) return value.as_double();
      const web::json::number& number = value.as_number();
      if (!number.is_int64()) throw InputError("field " + name + ": integer does not fit in 64 bits");
      return number.to_int64();
    }
    case web::json::value::Null:
      throw InputError("field " + name + " is null: leave it out instead");
    default:
      throw InputError("field " + name + ": nested objects and arrays are not supported");
  }
}

std::string keyText(const std::string& name, const web::json::value& value) {
  if (!value.is_string()) throw InputError(name + " must be a string");
  return value.as_string();
}

std::string jsonValue(const TypedValue& value) {
  switch (value.index()) {
    case 0:
      return jsonString(std::get<std::string>(value));
    case 2: {
      const double number = std::get<double>(value);
      return std::isfinite(number) ? formatDouble(number) : jsonString(formatDouble(number));
    }
    default:
      return displayText(value);
  }
}

}  // namespace

GenericRow parseRowJson(const std::string& line) {
  web::json::value document;
  try {
    document = web::json::value::parse(line);
  } catch (const web::json::json_exception& error) {
    throw InputError(std::string("not valid JSON: ") + error.what());
  }
  if (!document.is_object()) throw InputError("expected a JSON object");

  GenericRow row;
  bool hasPartition = false;
  bool hasRowKey = false;
  for (const auto& member : document.as_object()) {
    const std::string& name = member.first;
    if (name == kPartition) {
      row.setPartitionKey(toUtf16(keyText(name, member.second)));
      hasPartition = true;
    } else if (name == kRowKey) {
      row.setRowKey(toUtf16(keyText(name, member.second)));
      hasRowKey = true;
    } else if (name == kEtag) {
      row.setETag(toUtf16(keyText(name, member.second)));
    } else {
      row.set(name, fieldValue(name, member.second));
    }
  }
  if (!hasPartition || row.getPartitionKey().empty()) throw InputError("missing \"partition\"");
  if (!hasRowKey || row.getRowKey().empty()) throw InputError("missing \"rowKey\"");
  return row;
}

std::string rowToJson(const GenericRow& row) {
  std::string out = "{\"partition\":" + jsonString(row.partition()) +
                    ",\"rowKey\":" + jsonString(row.rowKey()) + ",\"etag\":" + jsonString(row.etag());
  for (const Field& field : row.fields()) {
    out += "," + jsonString(field.name) + ":" + jsonValue(field.value);
  }
  out += "}";
  return out;
}

std::string jsonString(const std::string& text) { return web::json::value::string(text).serialize(); }

}  // namespace velatable
