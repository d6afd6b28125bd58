#include "WhereExpression.h"

#include <gtest/gtest.h>

#include "EmptyScanHint.h"
#include "RowText.h"

namespace velatable {
namespace {

using vela::TableValueType;

struct GoodWhere {
  const char* expression;
  // Empty means that no --type was given and the type comes from the value's spelling.
  std::optional<TableValueType> type;
  const char* field;
  vela::ColumnFilterCompareOp op;
  TypedValue value;
};

TEST(WhereExpression, ReadsFieldOperatorAndTypedValue) {
  // A forced type is applied to the text inside the quotes, so '30' with Long gives the integer
  // 30, and 3 with Double gives 3.0 where inference would give a long. Forcing String lets 01234
  // keep its zero and Mia go without quotes.
  const GoodWhere cases[] = {
      {"age>=30", std::nullopt, "age", vela::GreaterOrEqual, int64_t{30}},
      {"age>30", std::nullopt, "age", vela::Greater, int64_t{30}},
      {"age<=30", std::nullopt, "age", vela::LessOrEqual, int64_t{30}},
      {"age<30", std::nullopt, "age", vela::Less, int64_t{30}},
      {"age=-7", std::nullopt, "age", vela::Equal, int64_t{-7}},
      {"  age  >=  30  ", std::nullopt, "age", vela::GreaterOrEqual, int64_t{30}},
      {"score<2.5", std::nullopt, "score", vela::Less, 2.5},
      {"score>1e3", std::nullopt, "score", vela::Greater, 1000.0},
      {"score>=.5", std::nullopt, "score", vela::GreaterOrEqual, 0.5},
      {"active=true", std::nullopt, "active", vela::Equal, true},
      {"active=false", std::nullopt, "active", vela::Equal, false},
      {"name=\"Mia\"", std::nullopt, "name", vela::Equal, std::string("Mia")},
      {"name='Mia Keller'", std::nullopt, "name", vela::Equal, std::string("Mia Keller")},
      {"name='it\\'s'", std::nullopt, "name", vela::Equal, std::string("it's")},
      // Operator characters inside a quoted value belong to the value.
      {"expr='a<=b'", std::nullopt, "expr", vela::Equal, std::string("a<=b")},
      {"name=\"\"", std::nullopt, "name", vela::Equal, std::string()},
      {"zip=01234", TableValueType::String, "zip", vela::Equal, std::string("01234")},
      {"name=Mia", TableValueType::String, "name", vela::Equal, std::string("Mia")},
      {"age>='30'", TableValueType::Long, "age", vela::GreaterOrEqual, int64_t{30}},
      {"score>3", TableValueType::Double, "score", vela::Greater, 3.0},
      {"flag=true", TableValueType::Bool, "flag", vela::Equal, true},
      {"big=9223372036854775807", std::nullopt, "big", vela::Equal, int64_t{9223372036854775807}},
  };
  for (const GoodWhere& c : cases) {
    const WhereCondition condition = parseWhere(c.expression, c.type);
    EXPECT_EQ(condition.field, c.field) << c.expression;
    EXPECT_EQ(condition.op, c.op) << c.expression;
    // TypedValue is a variant, so equality covers the type as well: the integer 30 would not equal
    // the double 30.0.
    EXPECT_EQ(condition.value, c.value) << c.expression;
  }
}

struct BadWhere {
  const char* expression;
  std::optional<TableValueType> type;
  // The full text, including the expression repeated in it, since it is compared whole.
  const char* message;
};

TEST(WhereExpression, RefusesMalformedExpressionsWithTheReason) {
  // Operator characters in a row are taken as one operator and then checked, so age=>30 is
  // reported as the unknown operator => and not as an equality with the value >30. An integer
  // beyond 64 bits is refused, not quietly turned into a double.
  const BadWhere cases[] = {
      // No operator at all.
      {"age", std::nullopt, "bad --where 'age': expected field, operator and value, e.g. 'age>=30'"},
      // Operators outside the five.
      {"age==30", std::nullopt, "bad --where 'age==30': unknown operator ==, use one of < <= = >= >"},
      {"age=>30", std::nullopt, "bad --where 'age=>30': unknown operator =>, use one of < <= = >= >"},
      {"age!=30", std::nullopt, "bad --where 'age!=30': unknown operator !=, use one of < <= = >= >"},
      {"age<>30", std::nullopt, "bad --where 'age<>30': unknown operator <>, use one of < <= = >= >"},
      // A side missing.
      {">=30", std::nullopt, "bad --where '>=30': missing field name before >="},
      {"age>=", std::nullopt, "bad --where 'age>=': missing value after >="},
      // The service filters fields only: a key is refused here, in the tool's words.
      {"rowKey=\"r\"", std::nullopt,
       "bad --where 'rowKey=\"r\"': rowKey is a key, not a field, and filters compare fields only "
       "(choose the partition with PARTITION; read a row by its key with row get)"},
      // A bare word is no value: it must be quoted or typed.
      {"name=Mia", std::nullopt,
       "bad --where 'name=Mia': cannot tell the type of Mia: write a number, true/false or a quoted "
       "string such as '\"Mia\"', or force one with --type"},
      // Booleans are lower case, as the library reads them.
      {"ok=TRUE", std::nullopt,
       "bad --where 'ok=TRUE': cannot tell the type of TRUE: write a number, true/false or a quoted "
       "string such as '\"TRUE\"', or force one with --type"},
      // Quotes must close and end the value.
      {"name='Mia", std::nullopt, "bad --where 'name='Mia': unterminated quote in 'Mia"},
      {"name='Mia'x", std::nullopt,
       "bad --where 'name='Mia'x': unexpected text after the closing quote in 'Mia'x"},
      // One past the largest 64-bit integer.
      {"n=9223372036854775808", std::nullopt,
       "bad --where 'n=9223372036854775808': integer 9223372036854775808 does not fit in 64 bits"},
      {"x>1e999", std::nullopt, "bad --where 'x>1e999': number 1e999 is out of range"},
      // The forced type must match the whole text.
      {"age>=30.5", TableValueType::Long, "bad --where 'age>=30.5': 30.5 is not an integer"},
      {"age>=30x", TableValueType::Double, "bad --where 'age>=30x': 30x is not a number"},
      {"ok=yes", TableValueType::Bool, "bad --where 'ok=yes': yes is not true or false"},
  };
  for (const BadWhere& c : cases) {
    try {
      parseWhere(c.expression, c.type);
      // Records the failure without leaving the loop, so the remaining expressions are still
      // tried.
      ADD_FAILURE() << "accepted " << c.expression;
    } catch (const InputError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(WhereExpression, PairsTypesWithExpressions) {
  // One type for all.
  auto conditions = parseWhereList({"a=1", "b=2"}, {"string"});
  EXPECT_EQ(conditions[0].value, TypedValue(std::string("1")));
  EXPECT_EQ(conditions[1].value, TypedValue(std::string("2")));
  // One type each, in order.
  conditions = parseWhereList({"a=1", "b=2"}, {"double", "long"});
  EXPECT_EQ(conditions[0].value, TypedValue(1.0));
  EXPECT_EQ(conditions[1].value, TypedValue(int64_t{2}));

  // Two types for three expressions fit neither rule, and pairing the first two would leave the
  // third to guesswork, so the list is refused.
  try {
    parseWhereList({"a=1", "b=2", "c=3"}, {"long", "long"});
    ADD_FAILURE() << "two types for three expressions";
  } catch (const InputError& error) {
    EXPECT_STREQ(error.what(), "give --type once for every --where, or once for all of them (got 2 for 3)");
  }
  // "text" is not one of the type names; string is.
  EXPECT_THROW(parseWhereList({"a=1"}, {"text"}), InputError);
}

struct ValueText {
  const char* text;
  TypedValue value;
};

TEST(TypedValue, InfersTheTypeFromTheText) {
  // The smallest 64-bit integer must be read together with its sign, as its digits alone are one
  // past the largest. In the last entry the quoted text holds two backslashes, an escape that
  // stands for one.
  const ValueText cases[] = {
      {"0", int64_t{0}},
      {"+5", int64_t{5}},
      {"-9223372036854775808", INT64_MIN},
      {"1.", 1.0},
      {"-2.5E-3", -0.0025},
      {"1e2", 100.0},
      {"true", true},
      {"'42'", std::string("42")},
      {"\"a\\\\b\"", std::string("a\\b")},
  };
  for (const ValueText& c : cases) EXPECT_EQ(parseTypedValue(c.text), c.value) << c.text;
}

TEST(TypedValue, CsvCellsFallBackToStrings) {
  // A cell that is not entirely a number, true or false is kept as a string rather than refused,
  // so the bare Mia passes here while parseWhere rejects it. "e5" has an exponent but no digits
  // before it, and "." and "-" have no digits at all.
  const ValueText cases[] = {
      {"42", int64_t{42}}, {"4.5", 4.5}, {"false", false}, {"Mia", std::string("Mia")},
      {"1.2.3", std::string("1.2.3")}, {"e5", std::string("e5")}, {".", std::string(".")},
      {"-", std::string("-")}, {"True", std::string("True")},
  };
  for (const ValueText& c : cases) EXPECT_EQ(inferCellValue(c.text), c.value) << c.text;
}

// --type reads every name of a type; messages write its first.
TEST(TypedValue, TypeNamesReadEveryNameOfATypeAndWriteItsFirst) {
  const struct {
    const char* name;
    std::optional<TableValueType> type;
    const char* written;  // typeName(type)
  } cases[] = {
      {"string", TableValueType::String, "string"},
      {"long", TableValueType::Long, "long"},
      {"integer", TableValueType::Long, "long"},
      {"int", TableValueType::Long, "long"},
      {"double", TableValueType::Double, "double"},
      {"float", TableValueType::Double, "double"},
      {"bool", TableValueType::Bool, "bool"},
      {"boolean", TableValueType::Bool, "bool"},
      // Names are lower case and whole.
      {"Long", std::nullopt, ""},
      {"text", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseTypeName(c.name), c.type) << c.name;
    if (c.type) {
      EXPECT_EQ(typeName(*c.type), c.written) << c.name;
    }
  }
  EXPECT_EQ(typeName(static_cast<TableValueType>(9)), "type 9");
}

TEST(TypedValue, FormatsDoublesSoTheyReadBackAsDoubles) {
  // A text needs a point or an exponent to be read as a double: 3.0 keeps its .0, while 1e+20
  // needs none.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2.5, "2.5"}, {3.0, "3.0"}, {-0.1, "-0.1"}, {1e20, "1e+20"}, {71.3, "71.3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDouble(c.value), c.text);
    // Reading the text back must give the same double, so formatting may drop digits only where
    // the value stays exact.
    EXPECT_EQ(parseTypedValue(c.text), TypedValue(c.value)) << c.text;
  }
}

// A scan that passed nothing is explained only when the sample shows that
// it could not pass anything: by a field's name or its type.
TEST(EmptyScanHint, NamesAMissingFieldOrAnIncomparableTypeAndNothingElse) {
  // The sample has one long and one string field. It holds the same row twice, which is where "2
  // rows" in the hints comes from.
  vela::DynamicRow row = makeRow("p", "r", "");
  setField(row, "age", int64_t{34});
  setField(row, "name", std::string("Mia"));
  const std::vector<vela::DynamicRow> sample{row, row};
  // No type is passed, so each value's spelling decides: "34" in quotes is a string and 40.5 a
  // double.
  const auto where = [](const char* text) { return parseWhere(text); };
  const struct {
    std::vector<WhereCondition> conditions;
    // False means that every condition must hold, so a single impossible one explains the empty
    // result. True means that one is enough, so a hint is due only if none could pass, and it then
    // joins the reasons with "; and".
    bool any;
    std::optional<std::string> hint;
  } cases[] = {
      {{where("agee>=30")}, false,
       "no row has a field agee (fields seen in 2 rows: age, name); check the field's name"},
      {{where("age=\"34\"")}, false,
       "field age holds long values, and --where compares it with a string; write the value as a "
       "long (a text in quotes, a number or true/false without) or give --type long"},
      // Numbers compare with numbers: a Double against a Long could pass.
      {{where("age>=40.5")}, false, std::nullopt},
      {{where("age>=40"), where("nope=1")}, false,
       "no row has a field nope (fields seen in 2 rows: age, name); check the field's name"},
      // With --any one condition that could pass is enough.
      {{where("age>=40"), where("nope=1")}, true, std::nullopt},
      {{where("nope=1"), where("name=true")}, true,
       "no row has a field nope (fields seen in 2 rows: age, name); check the field's name; and "
       "field name holds string values, and --where compares it with a bool; write the value as a "
       "string (a text in quotes, a number or true/false without) or give --type string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(emptyScanHint(c.conditions, c.any, sample), c.hint)
        << c.conditions.front().field << (c.any ? " --any" : "");
  }
  // Without sample rows no field has been seen, so a missing name cannot be told from an empty
  // table and no hint is given.
  EXPECT_EQ(emptyScanHint({where("agee>=30")}, false, {}), std::nullopt) << "an empty sample";
}

}  // namespace
}  // namespace velatable
