/*
 * Decodes the JSON data of service answers into names, counts, partition sizes and rows, and
 * builds the errors for refusals and for bodies that are no envelope. The decoders read simdjson
 * on-demand values, which are parsed as they are visited, so each value is read once and in step
 * with the iteration. Rows are assembled by decodeRow through the RowText setters. A member of the
 * wrong JSON type surfaces as simdjson's own exception, apart from row fields, which fieldValue
 * checks itself.
 */
#include "Answers.h"

#include "ResultCodes.h"

namespace velatable {
namespace {

using simdjson::ondemand::json_type;

// The copy is needed because simdjson's string_view points into the parser's buffer, which the
// next document overwrites.
std::string text(JsonValue& value) { return std::string(std::string_view(value.get_string())); }

TypedValue fieldValue(JsonValue& value, std::string_view name) {
  switch (value.type()) {
    case json_type::string:
      return text(value);
    case json_type::boolean:
      return bool(value.get_bool());
    case json_type::number: {
      // The raw token keeps the exact spelling, so large integers lose no digits and 1 and 1.0
      // stay Long and Double. It may carry trailing blanks, which jsonNumber strips.
      const std::string_view token = value.raw_json_token();
      if (auto parsed = jsonNumber(token)) return *parsed;
      throw AnswerError("number " + std::string(token) +
                        " of an answer row does not fit in a 64-bit long or a double");
    }
    default:
      throw AnswerError("field " + std::string(name) +
                        " of an answer row is no string, number or boolean");
  }
}

}  // namespace

// The base class is initialized first, so message is still intact there before it moves into
// message_. An empty message gets the code's description as what(), while message_ stays empty.
ServiceRefusal::ServiceRefusal(int status, int64_t code, std::string message)
    : std::runtime_error(message.empty() ? describeResultCode(static_cast<int>(code)) : message),
      status_(status),
      code_(code),
      message_(std::move(message)) {}

void throwNotAnEnvelope(int status, const std::string& body) {
  constexpr size_t kShown = 200;
  std::string start = body.substr(0, kShown);
  // Line breaks and tabs become blanks to keep the error on one line.
  for (char& c : start) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  throw AnswerError("the service answered HTTP " + std::to_string(status) +
                    " without a result code" +
                    (start.empty() ? std::string(": empty body") : ": " + start) +
                    (body.size() > kShown ? "..." : ""));
}

bool decodeNothing(JsonValue&) { return true; }

bool decodeBoolean(JsonValue& data) { return data.get_bool(); }

std::vector<std::string> decodeNames(JsonValue& data) {
  std::vector<std::string> names;
  for (auto element : data.get_array()) {
    JsonValue name = element.value();
    names.push_back(text(name));
  }
  return names;
}

std::vector<std::string> decodeNamespaces(JsonValue& data) {
  JsonValue names = data.find_field_unordered("namespaces");
  return decodeNames(names);
}

std::vector<PartitionSize> decodePartitions(JsonValue& data) {
  std::vector<PartitionSize> sizes;
  for (auto element : data.find_field_unordered("partitions").get_array()) {
    simdjson::ondemand::object entry = element.get_object();
    PartitionSize size;
    JsonValue partition = entry.find_field_unordered("partition");
    // Copied before "rows" is looked up, because an on-demand value is tied to the parser's
    // position.
    size.partition = text(partition);
    size.rows = entry.find_field_unordered("rows").get_int64();
    sizes.push_back(std::move(size));
  }
  return sizes;
}

int64_t decodeCount(JsonValue& data) { return data.find_field_unordered("rows").get_int64(); }

// Every member other than the three key names becomes a field, and a key that is absent is simply
// not set. A null, array or object as a field throws AnswerError.
vela::DynamicRow decodeRow(simdjson::ondemand::object object) {
  vela::DynamicRow row;
  for (auto member : object) {
    const std::string_view name = member.unescaped_key();
    JsonValue value = member.value();
    if (name == "partition") {
      setPartition(row, text(value));
    } else if (name == "rowKey") {
      setRowKey(row, text(value));
    } else if (name == "etag") {
      setEtag(row, text(value));
    } else {
      setField(row, std::string(name), fieldValue(value, name));
    }
  }
  return row;
}

std::vector<vela::DynamicRow> decodeRows(JsonValue& data) {
  std::vector<vela::DynamicRow> rows;
  for (auto element : data.find_field_unordered("rows").get_array())
    rows.push_back(decodeRow(element.get_object()));
  return rows;
}

RowPage decodeRowPage(JsonValue& data) {
  RowPage page;
  simdjson::ondemand::object object = data.get_object();
  // One walk takes hasMore and rows in whichever order they come; other members are ignored.
  for (auto member : object) {
    const std::string_view name = member.unescaped_key();
    JsonValue value = member.value();
    if (name == "hasMore") {
      page.hasMore = value.get_bool();
    } else if (name == "rows") {
      for (auto element : value.get_array()) page.rows.push_back(decodeRow(element.get_object()));
    }
  }
  return page;
}

}  // namespace velatable
