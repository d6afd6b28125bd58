// Typed comparisons of a row's field with a filter's operand, and how the
// conditions combine filters.
#include <gtest/gtest.h>

#include <limits>

#include "domain/FilterEvaluation.h"

namespace vela {
namespace server {
namespace {

// Checks filter evaluation from the inside out. compareValues() gives a negative, zero or positive
// number for two values that can be compared, and nothing for two that cannot. passes() with a
// single filter looks up the named field and applies the operator to that result, and passes()
// with a ScanFilter joins the filters by its condition. These two helpers build the text and
// integer values for the tables of cases.
Value text(const char* s) { return Value(std::string(s)); }
Value whole(int64_t n) { return Value(n); }

TEST(FilterEvaluationTest, ComparisonsAreTypedByTheOperand) {
  // The largest long is 2^63 - 1, and the literal 9223372036854775807.0 rounds up to 2^63. The
  // long is thus the smaller by one, while converting it to double first would make the two equal.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    const char* why;
    Value row;
    Value operand;
    int expected;
  } cases[] = {
      {"longs", whole(2), whole(10), -1},
      {"negative longs", whole(-5), whole(-5), 0},
      {"long with double", whole(3), Value(2.5), 1},
      {"double with long", Value(2.5), whole(3), -1},
      {"equal across types", whole(2), Value(2.0), 0},
      {"long beyond 2^53 against the double it rounds to", whole(kMax),
       Value(9223372036854775807.0), -1},
      {"negative fraction", whole(-3), Value(-2.5), -1},
      {"double above every long", whole(kMax), Value(1e19), -1},
      {"double below every long", whole(std::numeric_limits<int64_t>::min()), Value(-1e19), 1},
      {"strings by code point", text("B"), text("a"), -1},
      {"code points above ASCII sort last", text("\xC3\xA4"), text("z"), 1},
      {"prefix first", text("ab"), text("abc"), -1},
      {"false before true", Value(false), Value(true), -1},
      {"bools equal", Value(true), Value(true), 0},
  };
  for (const auto& c : cases) {
    const std::optional<int> comparison = compareValues(c.row, c.operand);
    ASSERT_TRUE(comparison) << c.why;
    // Only the sign of the result counts, so it is reduced to -1, 0 or 1 before it is compared.
    EXPECT_EQ(*comparison < 0 ? -1 : (*comparison > 0 ? 1 : 0), c.expected) << c.why;
  }
}

// The result is empty rather than unequal, so a filter on such a field fails whatever its
// operator, and no text is converted to a number or bool.
TEST(FilterEvaluationTest, FieldsOfAnotherKindDoNotCompare) {
  const struct {
    const char* why;
    Value row;
    Value operand;
  } cases[] = {
      {"a text that looks like a number", text("5"), whole(5)},
      {"a number against a text", whole(5), text("5")},
      {"a bool against a number", Value(true), whole(1)},
      {"a number against a bool", whole(1), Value(true)},
      {"a text against a bool", text("true"), Value(true)},
  };
  for (const auto& c : cases) EXPECT_FALSE(compareValues(c.row, c.operand)) << c.why;
}

// The row's value stands on the left: with n = 5, Less 6 asks whether 5 < 6 and passes. With the
// sides swapped it would ask 6 < 5 and fail.
TEST(FilterEvaluationTest, EachOperatorAppliesRowValueOpOperand) {
  const std::vector<Field> row = {{"n", whole(5)}};
  const struct {
    CompareOp op;
    int64_t operand;
    bool passes;
  } cases[] = {
      {CompareOp::Less, 6, true},           {CompareOp::Less, 5, false},
      {CompareOp::LessOrEqual, 5, true},    {CompareOp::LessOrEqual, 4, false},
      {CompareOp::Equal, 5, true},          {CompareOp::Equal, 4, false},
      {CompareOp::GreaterOrEqual, 5, true}, {CompareOp::GreaterOrEqual, 6, false},
      {CompareOp::Greater, 4, true},        {CompareOp::Greater, 5, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(passes(FieldFilter{c.op, "n", whole(c.operand)}, row), c.passes)
        << static_cast<int>(c.op) << " " << c.operand;
  }
}

TEST(FilterEvaluationTest, ConditionsCombineTheFilters) {
  const std::vector<Field> row = {{"n", whole(5)}, {"s", text("x")}};
  const FieldFilter yes{CompareOp::Equal, "n", whole(5)};
  const FieldFilter no{CompareOp::Equal, "s", text("y")};
  // The row has no field of this name, so there is nothing to compare.
  const FieldFilter absent{CompareOp::Equal, "missing", whole(5)};
  // The field s exists but holds a text, so comparing it with 5 gives no result.
  const FieldFilter wrongKind{CompareOp::Equal, "s", whole(5)};

  EXPECT_TRUE(passes(ScanFilter{Condition::MustPassAll, {}}, row)) << "no filters pass every row";
  // A plain "at least one passes" over an empty list would be false, so the empty list has to be
  // handled apart for this condition.
  EXPECT_TRUE(passes(ScanFilter{Condition::MustPassOne, {}}, row)) << "no filters pass every row";
  EXPECT_TRUE(passes(ScanFilter{Condition::MustPassAll, {yes, yes}}, row));
  EXPECT_FALSE(passes(ScanFilter{Condition::MustPassAll, {yes, no}}, row));
  EXPECT_TRUE(passes(ScanFilter{Condition::MustPassOne, {no, yes}}, row));
  // None of the three may count as a pass, since under this condition a single one would let the
  // row through.
  EXPECT_FALSE(passes(ScanFilter{Condition::MustPassOne, {no, absent, wrongKind}}, row))
      << "a missing field and a field of another kind fail their filters";
}

}  // namespace
}  // namespace server
}  // namespace vela
