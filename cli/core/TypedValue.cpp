#include "TypedValue.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

#include "Names.h"
#include "Text.h"
#include "vela/Record.h"

namespace velatable {
namespace {

// An empty range is no number, which is why a lone sign fails as an integer. The cast matters
// because std::isdigit is undefined for negative char values, which UTF-8 bytes can be.
bool isDigits(const std::string& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

size_t skipSign(const std::string& text) {
  return !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
}

bool looksLikeInteger(const std::string& text) {
  return isDigits(text, skipSign(text), text.size());
}

// Digits with a fraction and/or an exponent: 1.5, .5, 5., 1e3, -2.5E-3.
bool looksLikeDecimal(const std::string& text) {
  // For "-2.5E-3", i is 1, the dot 2 and the exponent 4: "2" and "5" pass as mantissa, then the
  // second sign is skipped and "3" passes as exponent. In "1e2.5" the dot lies past the mantissa,
  // so the exponent check refuses it.
  size_t i = skipSign(text);
  const size_t exponent = text.find_first_of("eE", i);
  const size_t mantissaEnd = exponent == std::string::npos ? text.size() : exponent;
  const size_t dot = text.find('.', i);
  bool mantissaOk;
  if (dot != std::string::npos && dot < mantissaEnd) {
    const bool before = dot == i || isDigits(text, i, dot);
    const bool after = dot + 1 == mantissaEnd || isDigits(text, dot + 1, mantissaEnd);
    // Both sides of the dot may be empty on their own; the length test refuses a dot with no digit
    // at all.
    mantissaOk = before && after && mantissaEnd - i > 1;
  } else {
    if (exponent == std::string::npos) return false;  // a plain integer
    mantissaOk = isDigits(text, i, mantissaEnd);
  }
  if (!mantissaOk) return false;
  if (exponent == std::string::npos) return true;
  size_t e = exponent + 1;
  if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
  return isDigits(text, e, text.size());
}

bool isQuoted(const std::string& text) {
  return text.size() >= 1 && (text[0] == '"' || text[0] == '\'');
}

std::string unquote(const std::string& text) {
  const char quote = text[0];
  std::string out;
  size_t i = 1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash escapes only the surrounding quote or another backslash. Before any other
    // character it is kept, so a backslash and an n stay two characters.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == quote || text[i + 1] == '\\')) {
      out.push_back(text[++i]);
    } else if (c == quote) {
      break;
    } else {
      out.push_back(c);
    }
  }
  // Only the break at a closing quote leaves i inside the text.
  if (i >= text.size()) throw InputError("unterminated quote in " + text);
  if (i + 1 != text.size()) {
    throw InputError("unexpected text after the closing quote in " + text);
  }
  return out;
}

int64_t toLong(const std::string& text) {
  // std::from_chars takes a leading minus but no plus, so a plus is stepped over.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    throw InputError("integer " + text + " does not fit in 64 bits");
  }
  if (error != std::errc() || end != text.data() + text.size()) {
    throw InputError(text + " is not an integer");
  }
  return value;
}

double toDouble(const std::string& text) {
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  double value = 0;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range)
    throw InputError("number " + text + " is out of range");
  // from_chars stops at the first character it cannot use, so "1.5x" yields 1.5 with end short of
  // the text. It also reads "nan" and "inf", which formatDouble writes.
  if (error != std::errc() || end != text.data() + text.size()) {
    throw InputError(text + " is not a number");
  }
  return value;
}

TypedValue toForcedType(const std::string& text, vela::TableValueType type) {
  // Strings leave before the empty check because an empty String is a valid value.
  if (type == vela::String) return text;
  if (text.empty()) throw InputError("empty value for type " + typeName(type));
  switch (type) {
    case vela::Long:
      if (!looksLikeInteger(text)) throw InputError(text + " is not an integer");
      return toLong(text);
    case vela::Double:
      return toDouble(text);
    case vela::Bool:
      if (text == "true") return true;
      if (text == "false") return false;
      throw InputError(text + " is not true or false");
    default:
      return text;
  }
}

}  // namespace

vela::TableValueType valueTypeOf(const TypedValue& value) {
  // The numbers are positions in the TypedValue variant, here and in displayText; reordering its
  // alternatives means changing both.
  switch (value.index()) {
    case 1:
      return vela::Long;
    case 2:
      return vela::Double;
    case 3:
      return vela::Bool;
    default:
      return vela::String;
  }
}

namespace {

// The first name of a type is the one the tool writes; the others are
// read too.
constexpr Named<vela::TableValueType> kTypeNames[] = {
    {"string", vela::String}, {"long", vela::Long},     {"integer", vela::Long},
    {"int", vela::Long},      {"double", vela::Double}, {"float", vela::Double},
    {"bool", vela::Bool},     {"boolean", vela::Bool},
};

}  // namespace

std::optional<vela::TableValueType> parseTypeName(const std::string& name) {
  return valueNamed(kTypeNames, name);
}

std::string typeName(vela::TableValueType type) {
  if (const char* name = nameOf(kTypeNames, type)) return name;
  return "type " + std::to_string(static_cast<int32_t>(type));
}

TypedValue parseTypedValue(const std::string& raw, std::optional<vela::TableValueType> forcedType) {
  const std::string text = trim(raw);
  // Trimming comes before unquoting, so blanks inside quotes survive. A forced Long accepts '42'
  // in quotes; without a forced type the same text is a String.
  if (forcedType) return toForcedType(isQuoted(text) ? unquote(text) : text, *forcedType);
  if (text.empty()) throw InputError("missing value");
  if (isQuoted(text)) return unquote(text);
  if (text == "true") return true;
  if (text == "false") return false;
  // An integer beyond 64 bits throws here and is not retried as a Double.
  if (looksLikeInteger(text)) return toLong(text);
  if (looksLikeDecimal(text)) return toDouble(text);
  throw InputError("cannot tell the type of " + text +
                   ": write a number, true/false or a quoted string such as '\"" + text +
                   "\"', or force one with --type");
}

// Nothing is trimmed or unquoted: " 42" with its blank stays a String, while "007" becomes the
// Long 7.
TypedValue inferCellValue(const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  if (looksLikeInteger(text)) return toLong(text);
  if (looksLikeDecimal(text)) return toDouble(text);
  return text;
}

std::optional<TypedValue> jsonNumber(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\r' ||
                            token.back() == '\n'))
    token.remove_suffix(1);
  const char* first = token.data();
  const char* last = token.data() + token.size();
  // The spelling decides the type, not the value: 1 is a Long, 1.0 and 1e0 are Doubles.
  if (token.find_first_of(".eE") != std::string_view::npos) {
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

std::string formatDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return vela::wireText(value);
}

std::string displayText(const TypedValue& value) {
  switch (value.index()) {
    case 1:
      return std::to_string(std::get<int64_t>(value));
    case 2:
      return formatDouble(std::get<double>(value));
    case 3:
      return std::get<bool>(value) ? "true" : "false";
    default:
      return std::get<std::string>(value);
  }
}

// Unlike parseTypedValue this neither trims nor unquotes, so a stored String keeps its own quotes
// and blanks. An empty text throws for a Long, Double or Bool.
TypedValue valueFromText(vela::TableValueType type, const std::string& text) {
  switch (type) {
    case vela::Long:
    case vela::Double:
    case vela::Bool:
      return toForcedType(text, type);
    default:
      return text;
  }
}

}  // namespace velatable
