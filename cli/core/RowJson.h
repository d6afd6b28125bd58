// Rows as JSON objects, one per line:
//   {"partition":"p","rowKey":"r","etag":"*","age":30,"name":"x","score":2.5,"ok":true}
// The three key members are strings; every other member is a field typed by
// its JSON type: an integer is a Long, a number with a fraction or exponent a
// Double (read from its exact text), a boolean a Bool, a string a String.
#pragma once

#include <string>
#include <string_view>

#include "RowText.h"

namespace velatable {

// Text that is not JSON at all ("not valid JSON: ..."): unlike a row that
// breaks a rule, nothing after it can be trusted to be read right.
class JsonSyntaxError : public InputError {
 public:
  using InputError::InputError;
};

// Read with RapidJSON's reader, numbers from their exact text. Throws
// JsonSyntaxError for text that is not JSON (or not UTF-8) and InputError for
// text that is no JSON object, a member named twice, a key member that is not
// a string, a missing partition or row key, or a field that is null, an
// object, an array or an integer beyond 64 bits. A missing "etag" leaves it
// empty.
vela::DynamicRow parseRowJson(std::string_view text);

// The inverse of parseRowJson: key members first, then the fields in order.
// A Double is written in the shortest text that reads back as the same value
// and keeps a fraction or exponent so that it reads back as a Double;
// infinities and NaN, which JSON cannot hold, are written as strings.
std::string rowToJson(const vela::DynamicRow& row);

// A JSON string literal of the UTF-8 text.
std::string jsonString(const std::string& text);

}  // namespace velatable
