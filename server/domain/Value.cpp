#include "domain/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vela {
namespace server {

ValueType typeOf(const Value& value) { return static_cast<ValueType>(value.index()); }

std::optional<int64_t> parseLongText(std::string_view text) {
  // from_chars takes no "+"; a lone sign or an empty text is no number.
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

std::optional<double> parseDoubleText(std::string_view text) {
  // Decimal forms only: strtod would also take hexadecimal, "inf", "nan" and
  // leading white space.
  if (text.empty()) return std::nullopt;
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  // The common form in one correctly rounded step; a sign, an underflow or
  // a form it does not take goes the way of strtod.
  if (text.front() != '+') {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec == std::errc() && result.ptr == end) {
      if (!std::isfinite(value)) return std::nullopt;
      return value;
    }
  }
  const std::string copy(text);  // strtod needs the terminator
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  // An overflow gives infinity and is refused; an underflow keeps its tiny or
  // zero value.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<Value> parseValue(int64_t typeNumber, std::string_view text) {
  switch (typeNumber) {
    case static_cast<int>(ValueType::String):
      return Value(std::string(text));
    case static_cast<int>(ValueType::Long):
      if (auto value = parseLongText(text)) return Value(*value);
      return std::nullopt;
    case static_cast<int>(ValueType::Double):
      if (auto value = parseDoubleText(text)) return Value(*value);
      return std::nullopt;
    case static_cast<int>(ValueType::Bool):
      if (text == "true") return Value(true);
      if (text == "false") return Value(false);
      return std::nullopt;
  }
  return std::nullopt;
}

std::string formatDouble(double value) {
  // As printf's "%.*g" does (to_chars is specified so), without its cost.
  char buffer[32];
  char* end = buffer;
  for (int precision = 15; precision <= 17; ++precision) {
    end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision).ptr;
    double back = 0;
    if (std::from_chars(buffer, end, back).ec != std::errc()) {
      *end = '\0';
      back = std::strtod(buffer, nullptr);
    }
    if (back == value) break;
  }
  std::string text(buffer, end);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace server
}  // namespace vela
