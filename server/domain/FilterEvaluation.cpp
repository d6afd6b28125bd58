#include "domain/FilterEvaluation.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vela {
namespace server {
namespace {

template <typename T>
int order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Exact, without turning the integer into a double (which would round values
// beyond 2^53).
int compareLongWithDouble(int64_t a, double b) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (b >= kTwo63) return -1;
  if (b < -kTwo63) return 1;
  const double whole = std::trunc(b);
  const auto wholeAsLong = static_cast<int64_t>(whole);
  if (a != wholeAsLong) return order(a, wholeAsLong);
  return order(0.0, b - whole);
}

std::optional<int> compareNumbers(const Value& a, const Value& b) {
  const auto* aLong = std::get_if<int64_t>(&a);
  const auto* bLong = std::get_if<int64_t>(&b);
  const auto* aDouble = std::get_if<double>(&a);
  const auto* bDouble = std::get_if<double>(&b);
  if (aLong && bLong) return order(*aLong, *bLong);
  if (aDouble && bDouble) return order(*aDouble, *bDouble);
  if (aLong && bDouble) return compareLongWithDouble(*aLong, *bDouble);
  if (aDouble && bLong) return -compareLongWithDouble(*bLong, *aDouble);
  return std::nullopt;
}

bool holds(CompareOp op, int comparison) {
  switch (op) {
    case CompareOp::Less:
      return comparison < 0;
    case CompareOp::LessOrEqual:
      return comparison <= 0;
    case CompareOp::Equal:
      return comparison == 0;
    case CompareOp::GreaterOrEqual:
      return comparison >= 0;
    case CompareOp::Greater:
      return comparison > 0;
  }
  return false;
}

}  // namespace

std::optional<int> compareValues(const Value& rowValue, const Value& operand) {
  switch (typeOf(operand)) {
    case ValueType::String:
      if (const auto* text = std::get_if<std::string>(&rowValue)) {
        // UTF-8 byte order is code point order.
        return order(*text, std::get<std::string>(operand));
      }
      return std::nullopt;
    case ValueType::Long:
    case ValueType::Double:
      return compareNumbers(rowValue, operand);
    case ValueType::Bool:
      if (const auto* flag = std::get_if<bool>(&rowValue))
        return order(*flag, std::get<bool>(operand));
      return std::nullopt;
  }
  return std::nullopt;
}

bool passes(const FieldFilter& filter, const std::vector<Field>& rowFields) {
  const auto field = std::find_if(rowFields.begin(), rowFields.end(),
                                  [&](const Field& f) { return f.name == filter.fieldName; });
  return field != rowFields.end() && passes(filter, field->value);
}

bool passes(const FieldFilter& filter, const Value& fieldValue) {
  const std::optional<int> comparison = compareValues(fieldValue, filter.operand);
  return comparison && holds(filter.op, *comparison);
}

bool passes(const ScanFilter& filter, const std::vector<Field>& rowFields) {
  if (filter.filters.empty()) return true;
  const auto passesOne = [&](const FieldFilter& f) { return passes(f, rowFields); };
  if (filter.condition == Condition::MustPassAll) {
    return std::all_of(filter.filters.begin(), filter.filters.end(), passesOne);
  }
  return std::any_of(filter.filters.begin(), filter.filters.end(), passesOne);
}

}  // namespace server
}  // namespace vela
