/*
 * Turns a field's value into the text sent for it, and gives a Record lookup and replacement by
 * field name over its ordered list of fields.
 */
#include "vela/Record.h"

#include <charconv>
#include <cmath>

namespace vela {

std::string wireText(const Value& value) {
  switch (value.index()) {
    case 0:
      return std::get<0>(value);
    case 1:
      return std::to_string(std::get<1>(value));
    case 2: {
      const double number = std::get<2>(value);
      // Infinity and NaN give an empty text; the request checks refuse them earlier.
      if (!std::isfinite(number)) return std::string();
      char buffer[32];
      // The shortest text that reads back as the same double takes at most 24 characters, so the
      // buffer suffices. 3.0 comes out as "3" and becomes "3.0" below; "1e+20" stays.
      const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, number);
      std::string text(buffer, end.ptr);
      // An integral value keeps a fraction, so that it still reads as a Double.
      if (text.find_first_of(".e") == std::string::npos) text += ".0";
      return text;
    }
    default:
      return std::get<3>(value) ? "true" : "false";
  }
}

// The pointer leads into fields, so a later set that appends may invalidate it.
const Value* Record::find(std::string_view name) const {
  for (const Field& field : fields) {
    if (field.name == name) return &field.value;
  }
  return nullptr;
}

void Record::set(std::string name, Value value) {
  for (Field& field : fields) {
    if (field.name == name) {
      field.value = std::move(value);
      return;
    }
  }
  fields.push_back(Field{std::move(name), std::move(value)});
}

}  // namespace vela
