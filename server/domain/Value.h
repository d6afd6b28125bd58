// Typed field values. On the wire a value travels as text beside its type
// number; the service checks the text against the type and keeps the value
// typed, so that answers carry it as a JSON value of its type and filters
// compare it as such.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vela {
namespace server {

// The wire's type numbers; also the index of each alternative in Value.
enum class ValueType : int { String = 0, Long = 1, Double = 2, Bool = 3 };

using Value = std::variant<std::string, int64_t, double, bool>;

struct Field {
  std::string name;
  Value value;
};

ValueType typeOf(const Value& value);

// The value that a wire text stands for, or nullopt when the text is not one
// of the type: a Long is a whole 64-bit decimal ("-12", "+7", "007"); a
// Double a whole decimal floating-point text that is finite ("2", "2.5",
// "-1e3", ".5"); a Bool exactly "true" or "false"; a String any text.
// typeNumber is the wire's number; one outside 0..3 gives nullopt.
std::optional<Value> parseValue(int64_t typeNumber, std::string_view text);

std::optional<int64_t> parseLongText(std::string_view text);
std::optional<double> parseDoubleText(std::string_view text);

// The shortest text that reads back as the same double, always with a
// fraction or an exponent ("2.0", never "2"), so a JSON reader takes it for a
// floating-point number. The value must be finite.
std::string formatDouble(double value);

}  // namespace server
}  // namespace vela
