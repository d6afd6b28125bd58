#include "RowJson.h"

#include <cpprest/json.h>

#include <cmath>
#include <unordered_set>

namespace velatable {
namespace {

using simdjson::ondemand::json_type;

constexpr char kPartition[] = "partition";
constexpr char kRowKey[] = "rowKey";
constexpr char kEtag[] = "etag";

TypedValue fieldValue(const std::string& name, simdjson::ondemand::value value) {
  switch (value.type()) {
    case json_type::string:
      return std::string(std::string_view(value.get_string()));
    case json_type::boolean:
      return bool(value.get_bool());
    case json_type::number: {
      const std::string_view token = value.raw_json_token();
      if (auto parsed = jsonNumber(token)) return *parsed;
      throw InputError("field " + name + ": number " + std::string(token) +
                       " does not fit in a 64-bit long or a double");
    }
    case json_type::null:
      throw InputError("field " + name + " is null: leave it out instead");
    default:
      throw InputError("field " + name + ": nested objects and arrays are not supported");
  }
}

std::string keyText(const std::string& name, simdjson::ondemand::value value) {
  if (value.type() != json_type::string) throw InputError(name + " must be a string");
  return std::string(std::string_view(value.get_string()));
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

// simdjson's message, without its closing full stop.
std::string jsonProblem(const simdjson::simdjson_error& error) {
  std::string message = simdjson::error_message(error.error());
  while (!message.empty() && message.back() == '.') message.pop_back();
  return "not valid JSON: " + message;
}

}  // namespace

GenericRow rowFromJsonObject(simdjson::ondemand::object object) {
  GenericRow row;
  bool hasPartition = false;
  bool hasRowKey = false;
  std::unordered_set<std::string> seen;
  for (auto member : object) {
    const std::string name(std::string_view(member.unescaped_key()));
    // Which of two values would count is not for the file to leave open.
    if (!seen.insert(name).second) throw InputError("member " + name + " appears twice");
    if (name == kPartition) {
      row.setPartition(keyText(name, member.value()));
      hasPartition = true;
    } else if (name == kRowKey) {
      row.setRowKey(keyText(name, member.value()));
      hasRowKey = true;
    } else if (name == kEtag) {
      row.setEtag(keyText(name, member.value()));
    } else {
      row.set(name, fieldValue(name, member.value()));
    }
  }
  if (!hasPartition || row.partition().empty()) throw InputError("missing \"partition\"");
  if (!hasRowKey || row.rowKey().empty()) throw InputError("missing \"rowKey\"");
  return row;
}

GenericRow parseRowJson(std::string_view line) {
  // A parser per thread: it keeps its buffers between lines.
  thread_local simdjson::ondemand::parser parser;
  const simdjson::padded_string text(line);
  try {
    simdjson::ondemand::document document = parser.iterate(text);
    if (document.type() != json_type::object) throw InputError("expected a JSON object");
    GenericRow row = rowFromJsonObject(document.get_object());
    // Past the object there must be nothing left to read.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
      throw InputError("text after the JSON object");
    return row;
  } catch (const simdjson::simdjson_error& error) {
    throw InputError(jsonProblem(error));
  }
}

std::string rowToJson(const GenericRow& row) {
  std::string out = "{\"partition\":" + jsonString(row.partition()) +
                    ",\"rowKey\":" + jsonString(row.rowKey()) +
                    ",\"etag\":" + jsonString(row.etag());
  for (const Field& field : row.fields()) {
    out += "," + jsonString(field.name) + ":" + jsonValue(field.value);
  }
  out += "}";
  return out;
}

std::string jsonString(const std::string& text) {
  return web::json::value::string(text).serialize();
}

}  // namespace velatable
