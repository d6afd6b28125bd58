// A value as the tool reads it from the command line, an input file or an
// answer: native, with its column type implied by which alternative is set,
// so that a text is checked against its type once. A row keeps each field as
// its text (displayText); RowText turns values into row fields and back.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "vela/TableColumn.h"

namespace velatable {

using TypedValue = std::variant<std::string, int64_t, double, bool>;

// Bad input from the user (a malformed expression, value or row). The message
// is meant to be shown as it stands.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bad input on the command line itself (a --where expression, a delimiter, a
// file name that does not say its format): exit status 2, as for any other
// wrong command line.
class UsageError : public InputError {
 public:
  using InputError::InputError;
};

vela::TableValueType valueTypeOf(const TypedValue& value);

// "string", "long" (or "integer", "int"), "double" (or "float"), "bool" (or
// "boolean"); nullopt for any other name.
std::optional<vela::TableValueType> parseTypeName(const std::string& name);
// "string", "long", "double", "bool".
std::string typeName(vela::TableValueType type);

// A value written on the command line or in an unquoted CSV cell.
// Without a forced type the text decides: an integer is a Long, a number with a
// fraction or an exponent a Double, true/false a Bool, and a text in single or
// double quotes a String (a backslash escapes the quote or itself). Any other
// text is refused, since guessing would silently turn a typo into a string.
// With a forced type a quoted text is unquoted first and then must read as that
// type in full; a forced String takes unquoted text as it stands.
// Throws InputError with a message that names the value.
TypedValue parseTypedValue(const std::string& text,
                           std::optional<vela::TableValueType> forcedType = std::nullopt);

// Like parseTypedValue without a forced type, except that a text that is no
// number or boolean is a String as it stands: for CSV cells, where a plain
// word is the common case.
TypedValue inferCellValue(const std::string& text);

// A JSON number token (trailing blanks allowed, as a parser hands it over)
// read from its exact text: a Long without a fraction or exponent, else a
// Double; nullopt when it does not fit (an integer beyond 64 bits, a Double
// beyond the range).
std::optional<TypedValue> jsonNumber(std::string_view token);

// Shortest text that reads back as the same double, with ".0" added to an
// integral value so that it still reads as a Double ("2.5", "3.0", "1e+20").
std::string formatDouble(double value);

// The value as plain text, which is also the text it travels as: strings
// unquoted, a Long in decimal, a Double by formatDouble, booleans as
// true/false.
std::string displayText(const TypedValue& value);

// The inverse of displayText for a value of that type: the text read as a
// Long, a Double or a Bool; a String, or a type outside those four, as it
// stands. Throws InputError for a text that does not read as its type.
TypedValue valueFromText(vela::TableValueType type, const std::string& text);

}  // namespace velatable
