// The filter over stored field texts gives the verdict of the typed filter
// on the fields themselves, for rows and filters drawn at random from values
// that stress the text form (escapes in names and strings, numbers at their
// limits, absent fields), and for texts in another spelling of the same JSON.
#include <gtest/gtest.h>

#include <random>

#include "domain/FilterEvaluation.h"
#include "domain/StoredFields.h"
#include "domain/StoredFieldsReader.h"

namespace vela {
namespace server {
namespace {

const char* const kNames[] = {"a", "b", "q\"uote", "back\\slash", "\xC3\xA9", "tab\tname", "a2"};

Value randomValue(std::mt19937& random) {
  static const char* const kTexts[] = {"", "x", "y", "with \"quote\"", "back\\slash", "\xC3\xA9",
                                       "new\nline", "x\x01"};
  static const int64_t kLongs[] = {0, 1, -1, 50, INT64_MIN, INT64_MAX};
  static const double kDoubles[] = {0.0, -0.0, 0.5, 50.0, 1e300, -2.5, 9.2233720368547758e18};
  switch (random() % 4) {
    case 0: return Value(std::string(kTexts[random() % 8]));
    case 1: return Value(kLongs[random() % 6]);
    case 2: return Value(kDoubles[random() % 7]);
    default: return Value(random() % 2 == 0);
  }
}

TEST(StoredFieldsFilterTest, GivesTheVerdictOfTheTypedFilter) {
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    std::vector<Field> row;
    for (const char* name : kNames) {
      if (random() % 2) row.push_back({name, randomValue(random)});
    }
    ScanFilter filter;
    filter.condition = random() % 2 ? Condition::MustPassAll : Condition::MustPassOne;
    const int count = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < count; ++i) {
      filter.filters.push_back({static_cast<CompareOp>(random() % 5), kNames[random() % 7],
                                randomValue(random)});
    }
    StoredFieldsFilter stored(filter);
    ASSERT_EQ(stored.passes(encodeStoredFields(row)), passes(filter, row))
        << "round " << round << ": " << encodeStoredFields(row);
  }
}

TEST(StoredFieldsFilterTest, ReadsOtherSpellingsOfTheSameFields) {
  ScanFilter filter;
  filter.filters.push_back({CompareOp::Equal, "s", Value(std::string("a\"b"))});
  filter.filters.push_back({CompareOp::GreaterOrEqual, "n", Value(int64_t{5})});
  const struct {
    const char* text;
    bool passes;
  } cases[] = {
      {R"({"s":"a\"b","n":5})", true},
      {R"({ "s" : "a\"b" , "n" : 7 })", true},   // blanks
      {R"({"s":"a\u0022b","n":5})", true},       // another escape of the same text
      {R"({"n":5,"s":"a\"c"})", false},
      {R"({"\u0073":"a\"b","n":5})", true},      // an escaped key
      {R"({"s":"a\"b"})", false},                // n absent
  };
  StoredFieldsFilter stored(filter);
  for (const auto& c : cases) EXPECT_EQ(stored.passes(c.text), c.passes) << c.text;
}

}  // namespace
}  // namespace server
}  // namespace vela
