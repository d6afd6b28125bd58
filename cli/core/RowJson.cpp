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

// A Long, a finite Double and a Bool are written as their text, which JSON
// reads back as the same value; anything else as a string.
std::string jsonValue(const FieldText& field) {
  switch (field.type) {
    case vela::Long:
    case vela::Bool:
      return field.text;
    case vela::Double: {
      const TypedValue number = valueFromText(vela::Double, field.text);
      return std::isfinite(std::get<double>(number)) ? field.text : jsonString(field.text);
    }
    default:
      return jsonString(field.text);
  }
}

// simdjson's message, without its closing full stop.
std::string jsonProblem(const simdjson::simdjson_error& error) {
  std::string message = simdjson::error_message(error.error());
  while (!message.empty() && message.back() == '.') message.pop_back();
  return "not valid JSON: " + message;
}

}  // namespace

vela::DynamicRow rowFromJsonObject(simdjson::ondemand::object object) {
  vela::DynamicRow row;
  bool hasPartition = false;
  bool hasRowKey = false;
  std::unordered_set<std::string> seen;
  for (auto member : object) {
    const std::string name(std::string_view(member.unescaped_key()));
    // Which of two values would count is not for the file to leave open.
    if (!seen.insert(name).second) throw InputError("member " + name + " appears twice");
    if (name == kPartition) {
      setPartition(row, keyText(name, member.value()));
      hasPartition = true;
    } else if (name == kRowKey) {
      setRowKey(row, keyText(name, member.value()));
      hasRowKey = true;
    } else if (name == kEtag) {
      setEtag(row, keyText(name, member.value()));
    } else {
      setField(row, name, fieldValue(name, member.value()));
    }
  }
  if (!hasPartition || row.getPartitionKey().empty()) throw InputError("missing \"partition\"");
  if (!hasRowKey || row.getRowKey().empty()) throw InputError("missing \"rowKey\"");
  return row;
}

vela::DynamicRow parseRowJson(std::string_view line) {
  // A parser per thread: it keeps its buffers between lines.
  thread_local simdjson::ondemand::parser parser;
  const simdjson::padded_string text(line);
  try {
    simdjson::ondemand::document document = parser.iterate(text);
    if (document.type() != json_type::object) throw InputError("expected a JSON object");
    vela::DynamicRow row = rowFromJsonObject(document.get_object());
    // Past the object there must be nothing left to read.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
      throw InputError("text after the JSON object");
    return row;
  } catch (const simdjson::simdjson_error& error) {
    throw InputError(jsonProblem(error));
  }
}

std::string rowToJson(const vela::DynamicRow& row) {
  std::string out = "{\"partition\":" + jsonString(partitionOf(row)) +
                    ",\"rowKey\":" + jsonString(rowKeyOf(row)) +
                    ",\"etag\":" + jsonString(etagOf(row));
  for (const FieldText& field : fieldTexts(row)) {
    out += "," + jsonString(field.name) + ":" + jsonValue(field);
  }
  out += "}";
  return out;
}

std::string jsonString(const std::string& text) {
  return web::json::value::string(text).serialize();
}

}  // namespace velatable
