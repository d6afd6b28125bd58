// The service's answers as the tool reads them: the envelope's result code
// and message kept as the service wrote them, and every number read from its
// exact text (a Double with std::from_chars, never through a six-decimal
// column text). Decoders are small named functions over the answer's "data".
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Pager.h"
#include "RowText.h"

namespace velatable {

// The service said no: its result code and message, and the HTTP status
// (200 for an ordinary refusal).
class ServiceRefusal : public std::runtime_error {
 public:
  ServiceRefusal(int status, int64_t code, std::string message);
  int status() const { return status_; }
  int64_t code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  int status_;
  int64_t code_;
  std::string message_;
};

// An answer that is not the service's envelope (a proxy's error page, a cut
// body) or whose data is not of the expected shape.
class AnswerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr int64_t kCodeOk = 10000;

struct PartitionSize {
  std::string partition;
  int64_t rows;
};

using JsonValue = simdjson::ondemand::value;

// Decoders of the "data" member.
bool decodeNothing(JsonValue& data);
bool decodeBoolean(JsonValue& data);
std::vector<std::string> decodeNames(JsonValue& data);         // ["a","b"]
std::vector<std::string> decodeNamespaces(JsonValue& data);    // {"namespaces":[...]}
std::vector<PartitionSize> decodePartitions(JsonValue& data);  // {"partitions":[...]}
int64_t decodeCount(JsonValue& data);                          // {"rows":N}
std::vector<vela::DynamicRow> decodeRows(JsonValue& data);     // {"rows":[row...]}
RowPage decodeRowPage(JsonValue& data);                        // scanRows' answer
// One answer row object: the keys and entity tag, then the fields typed by
// their JSON types (an integer is a Long, a number with a fraction or an
// exponent a Double).
vela::DynamicRow decodeRow(simdjson::ondemand::object row);

// Reads the envelope of an answer with the given HTTP status: success (code
// 10000 under status 200) hands "data" to decode; any other code or status
// with an envelope throws ServiceRefusal; anything else AnswerError.
template <typename Decode>
auto decodeAnswer(int status, const std::string& body, Decode&& decode)
    -> decltype(decode(std::declval<JsonValue&>()));

// For AnswerError: the status and the start of a body that is no envelope.
[[noreturn]] void throwNotAnEnvelope(int status, const std::string& body);

template <typename Decode>
auto decodeAnswer(int status, const std::string& body, Decode&& decode)
    -> decltype(decode(std::declval<JsonValue&>())) {
  simdjson::ondemand::parser parser;
  const simdjson::padded_string text(body);
  int64_t code = 0;
  simdjson::ondemand::document document;
  simdjson::ondemand::object envelope;
  try {
    document = parser.iterate(text);
    envelope = document.get_object();
    code = envelope.find_field_unordered("code").get_int64();
  } catch (const simdjson::simdjson_error&) {
    throwNotAnEnvelope(status, body);
  }
  try {
    if (status != 200 || code != kCodeOk) {
      std::string message;
      auto member = envelope.find_field_unordered("message");
      if (member.error() == simdjson::SUCCESS &&
          member.type() == simdjson::ondemand::json_type::string)
        message = std::string(std::string_view(member.get_string()));
      throw ServiceRefusal(status, code, std::move(message));
    }
    JsonValue data = envelope.find_field_unordered("data");
    return decode(data);
  } catch (const simdjson::simdjson_error& error) {
    throw AnswerError(std::string("the service's answer is not of the expected shape: ") +
                      error.what());
  }
}

}  // namespace velatable
