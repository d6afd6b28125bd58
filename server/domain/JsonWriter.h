// Writes answer JSON text. Answers are written here rather than through a
// JSON library so that a Double always keeps a fraction or an exponent and so
// that stored field objects can be spliced in without being parsed again.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "domain/Value.h"

namespace vela {
namespace server {

class JsonWriter {
 public:
  JsonWriter() = default;
  // Writes into text's room, emptied first: a buffer kept from one answer
  // to the next is written on memory that is already there.
  explicit JsonWriter(std::string text) : out_(std::move(text)) { out_.clear(); }

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  // The name of the next member of the current object.
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& integer(int64_t value);
  JsonWriter& real(double value);  // finite values only; see formatDouble
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  // A field value as the JSON value of its type.
  JsonWriter& value(const Value& fieldValue);
  // A value that is already JSON text, written unchanged; or in pieces.
  JsonWriter& raw(std::string_view json);
  JsonWriter& raw(std::initializer_list<std::string_view> pieces);
  // Members that are already JSON text ("a":1,"b":2, without braces), added to
  // the current object; nothing for an empty text.
  JsonWriter& rawMembers(std::string_view members);
  // Starts a value that the caller appends, as JSON text, to the buffer
  // returned; for a value made of many pieces without a call each.
  std::string& rawValue() {
    beforeValue();
    return out_;
  }

  // Room for bytes of text, made once up front.
  JsonWriter& reserve(std::size_t bytes) {
    out_.reserve(bytes);
    return *this;
  }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void beforeValue();
  // A container's bracket, and its element count on the stack.
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);

  std::string out_;
  // One entry per open container: whether it holds an element yet.
  std::vector<bool> hasElement_;
  bool afterKey_ = false;
};

// text as a JSON string literal, quotes included.
void appendJsonString(std::string& out, std::string_view text);
// The length of that literal, without writing it.
std::size_t jsonStringBytes(std::string_view text);
// Whether text stands in a JSON string literal as it is.
bool needsNoEscape(std::string_view text);

}  // namespace server
}  // namespace vela
