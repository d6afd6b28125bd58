#include "RowJson.h"

#include <cpprest/json.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <optional>
#include <unordered_set>

namespace velatable {
namespace {

constexpr char kPartition[] = "partition";
constexpr char kRowKey[] = "rowKey";
constexpr char kEtag[] = "etag";

// Numbers come as their text, which jsonNumber reads exactly; the text must
// be UTF-8.
constexpr unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag |
                                 rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseStopWhenDoneFlag;

// Builds one row from the reader's events for one object. It never stops the
// reader: the first broken rule is kept, and the reader goes on, so that a
// text that is also not JSON further on is reported as the rule broken first.
class RowBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RowBuilder> {
 public:
  bool StartObject() {
    if (depth_ == 0) isObject_ = true;
    return open("nested objects and arrays are not supported");
  }
  bool StartArray() {
    if (depth_ == 0) problem("expected a JSON object");
    return open("nested objects and arrays are not supported");
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (depth_ != 1) return true;
    name_.assign(text, length);
    // Which of two values would count is not for the file to leave open.
    if (!seen_.insert(name_).second) problem("member " + name_ + " appears twice");
    return true;
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (!atMember()) return true;
    const std::string value(text, length);
    if (name_ == kPartition) {
      setPartition(row_, value);
      hasPartition_ = true;
    } else if (name_ == kRowKey) {
      setRowKey(row_, value);
      hasRowKey_ = true;
    } else if (name_ == kEtag) {
      setEtag(row_, value);
    } else {
      setField(row_, name_, value);
    }
    return true;
  }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    if (!atField()) return true;
    const std::string_view token(text, length);
    if (const auto number = jsonNumber(token)) {
      setField(row_, name_, *number);
    } else {
      problem("field " + name_ + ": number " + std::string(token) +
              " does not fit in a 64-bit long or a double");
    }
    return true;
  }
  bool Bool(bool value) {
    if (atField()) setField(row_, name_, value);
    return true;
  }
  bool Null() {
    if (atField()) problem("field " + name_ + " is null: leave it out instead");
    return true;
  }
  // Numbers come as RawNumber: these only keep the handler complete.
  bool Default() { return true; }

  // The row, once the reader is through; InputError for the first rule broken.
  vela::DynamicRow take() {
    if (problem_) throw InputError(*problem_);
    if (!hasPartition_ || row_.getPartitionKey().empty()) throw InputError("missing \"partition\"");
    if (!hasRowKey_ || row_.getRowKey().empty()) throw InputError("missing \"rowKey\"");
    return std::move(row_);
  }
  bool broken() const { return problem_.has_value(); }

 private:
  void problem(const std::string& text) {
    if (!problem_) problem_ = text;
  }
  // A value directly in the row object, after its member name.
  bool atMember() {
    if (depth_ == 0) problem("expected a JSON object");
    return depth_ == 1 && isObject_;
  }
  // The same, for a value that a key member cannot take.
  bool atField() {
    if (!atMember()) return false;
    if (name_ == kPartition || name_ == kRowKey || name_ == kEtag) {
      problem(name_ + " must be a string");
      return false;
    }
    return true;
  }
  bool open(const char* nested) {
    if (depth_ == 1 && isObject_) {
      if (name_ == kPartition || name_ == kRowKey || name_ == kEtag)
        problem(name_ + " must be a string");
      else
        problem("field " + name_ + ": " + nested);
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  vela::DynamicRow row_;
  int depth_ = 0;
  bool isObject_ = false;
  bool hasPartition_ = false;
  bool hasRowKey_ = false;
  std::string name_;
  std::unordered_set<std::string> seen_;
  std::optional<std::string> problem_;
};

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// RapidJSON's message, without its closing full stop.
std::string jsonProblem(rapidjson::ParseErrorCode code) {
  std::string message = rapidjson::GetParseError_En(code);
  while (!message.empty() && message.back() == '.') message.pop_back();
  return "not valid JSON: " + message;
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

}  // namespace

vela::DynamicRow parseRowJson(std::string_view text) {
  RowBuilder builder;
  rapidjson::Reader reader;
  rapidjson::MemoryStream bytes(text.data(), text.size());
  const rapidjson::ParseResult parsed = reader.Parse<kParseFlags>(bytes, builder);
  // A rule broken before the text stops being JSON is what the user sees.
  if (parsed.IsError()) {
    if (builder.broken()) return builder.take();
    throw JsonSyntaxError(jsonProblem(parsed.Code()));
  }
  vela::DynamicRow row = builder.take();
  for (size_t at = bytes.Tell(); at < text.size(); ++at) {
    if (!isJsonBlank(text[at])) throw InputError("text after the JSON object");
  }
  return row;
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
