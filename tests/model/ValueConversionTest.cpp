// The text conversions of columns: the only bridge between native values and
// column text.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

#include "Text.h"
#include "vela/TableColumn.h"

namespace vela {
namespace {

constexpr int64_t kMinLong = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxLong = std::numeric_limits<int64_t>::max();

std::string utf8(const std::u16string& text) { return text::toUtf8(text); }

// The exception a conversion ends with, as "type: message".
template <typename Convert>
std::string failureOf(Convert convert) {
  try {
    convert();
  } catch (const std::invalid_argument& e) {
    return std::string("invalid_argument: ") + e.what();
  } catch (const std::out_of_range& e) {
    return std::string("out_of_range: ") + e.what();
  }
  return "no exception";
}

TEST(ValueAsBool, OnlyTheExactTextTrueIsTrue) {
  // clang-format off
  const struct {
    const char16_t* text;
    bool expected;
  } cases[] = {
      {u"true", true},
      {u"false", false},
      {u"TRUE", false},   // no case folding
      {u"True", false},   // no case folding
      {u"1", false},      // no numeric forms
      {u" true", false},  // no trimming
      {u"true ", false},  // no trimming
      {u"", false},
      {u"yes", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(ITableColumn::ValueAsBool(c.text), c.expected) << utf8(c.text);
  }
}

TEST(ValueAsDouble, ConvertsTheLongestNumericPrefix) {
  // clang-format off
  const struct {
    const char16_t* text;
    double expected;
  } cases[] = {
      {u"2.5kg", 2.5},
      {u"  -1e3", -1000.0},
      {u"\t\n+.5", 0.5},
      {u"0x1p3", 8.0},
      {u"1,5", 1.0},               // the C locale's decimal point is "."
      {u"3\u00e94", 3.0},          // a character outside ASCII ends the number
      {u"7\u0132", 7.0},           // so does one whose low byte would read as "2"
      {u"1e", 1.0},                // an exponent without digits is not part of it
      {u"-0", 0.0},
      {u"1e-300", 1e-300},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(ITableColumn::ValueAsDouble(c.text), c.expected) << utf8(c.text);
  }
  EXPECT_EQ(ITableColumn::ValueAsDouble(u"-inf"), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(ITableColumn::ValueAsDouble(u"nan")));
}

TEST(ValueAsDouble, FailsWithTheStandardExceptionsAndOurMessages) {
  // clang-format off
  const struct {
    const char16_t* text;
    const char* failure;
  } cases[] = {
      {u"abc", "invalid_argument: invalid stod argument"},
      {u"", "invalid_argument: invalid stod argument"},
      {u"   ", "invalid_argument: invalid stod argument"},       // only white space
      {u"-", "invalid_argument: invalid stod argument"},         // a sign alone
      {u".", "invalid_argument: invalid stod argument"},         // a point alone
      {u"\u00a05", "invalid_argument: invalid stod argument"},   // no-break space is no white space
      {u"1e999", "out_of_range: stod argument out of range"},    // overflow
      {u"-1e999", "out_of_range: stod argument out of range"},   // overflow
      {u"1e-400", "out_of_range: stod argument out of range"},   // underflow is a range error too
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { ITableColumn::ValueAsDouble(c.text); }), c.failure) << utf8(c.text);
  }
}

TEST(ValueAsLong, ConvertsTheLongestDecimalPrefix) {
  // clang-format off
  const struct {
    const char16_t* text;
    int64_t expected;
  } cases[] = {
      {u"42abc", 42},
      {u"12.9", 12},
      {u"-0", 0},
      {u" \t+17", 17},
      {u"1e5", 1},   // an exponent ends the number
      {u"0x10", 0},  // base 10: "x" ends the number
      {u"007", 7},
      {u"-9223372036854775808", kMinLong},
      {u"9223372036854775807", kMaxLong},
      {u"5\uff10", 5},  // a full-width digit is outside ASCII
      {u"5\u0135", 5},  // so is a code unit whose low byte would read as "5"
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(ITableColumn::ValueAsLong(c.text), c.expected) << utf8(c.text);
  }
}

TEST(ValueAsLong, FailsWithTheStandardExceptionsAndOurMessages) {
  // clang-format off
  const struct {
    const char16_t* text;
    const char* failure;
  } cases[] = {
      {u"x1", "invalid_argument: invalid stoll argument"},
      {u"", "invalid_argument: invalid stoll argument"},
      {u"+", "invalid_argument: invalid stoll argument"},      // a sign alone
      {u"- 1", "invalid_argument: invalid stoll argument"},    // blank between sign and digits
      {u".5", "invalid_argument: invalid stoll argument"},     // no leading digit
      {u"9223372036854775808", "out_of_range: stoll argument out of range"},    // max + 1
      {u"-9223372036854775809", "out_of_range: stoll argument out of range"},   // min - 1
      {u"99999999999999999999x", "out_of_range: stoll argument out of range"},  // rest ignored
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { ITableColumn::ValueAsLong(c.text); }), c.failure) << utf8(c.text);
  }
}

TEST(ValueAsDoubleAndLong, LeaveErrnoAsTheyFoundItOnSuccess) {
  errno = EDOM;
  ITableColumn::ValueAsDouble(u"1.5");
  EXPECT_EQ(errno, EDOM);
  ITableColumn::ValueAsLong(u"15");
  EXPECT_EQ(errno, EDOM);
}

TEST(ValueAsString, WritesDoublesAsFixedPointWithSixDecimals) {
  // clang-format off
  const struct {
    double value;
    const char16_t* expected;
  } cases[] = {
      {1.5, u"1.500000"},
      {0.1, u"0.100000"},
      {3.14159265, u"3.141593"},
      {1e-7, u"0.000000"},
      {-2.0, u"-2.000000"},
      {-0.0, u"-0.000000"},
      {1e20, u"100000000000000000000.000000"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(ITableColumn::ValueAsString(c.value), c.expected) << c.value;
  }
}

TEST(ValueAsString, WritesEveryDigitOfTheLargestDouble) {
  const std::u16string text = ITableColumn::ValueAsString(std::numeric_limits<double>::max());
  // 309 integral digits, the point and six decimals.
  ASSERT_EQ(text.size(), 316u);
  EXPECT_EQ(text.substr(0, 18), u"179769313486231570");
  EXPECT_EQ(text.substr(309), u".000000");
}

TEST(ValueAsString, WritesIntegersInPlainDecimal) {
  // clang-format off
  const struct {
    int64_t value;
    const char16_t* expected;
  } cases[] = {
      {0, u"0"},
      {7, u"7"},
      {-1, u"-1"},
      {1000000, u"1000000"},
      {kMinLong, u"-9223372036854775808"},
      {kMaxLong, u"9223372036854775807"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(ITableColumn::ValueAsString(c.value), c.expected) << c.value;
  }
}

TEST(ValueAsString, WritesBooleansAsTrueAndFalse) {
  EXPECT_EQ(ITableColumn::ValueAsString(true), u"true");
  EXPECT_EQ(ITableColumn::ValueAsString(false), u"false");
}

TEST(ValueConversions, RoundTripThroughColumnText) {
  for (bool value : {true, false}) {
    EXPECT_EQ(ITableColumn::ValueAsBool(ITableColumn::ValueAsString(value)), value);
  }
  for (int64_t value : {kMinLong, int64_t{-1}, int64_t{0}, int64_t{123456789}, kMaxLong}) {
    EXPECT_EQ(ITableColumn::ValueAsLong(ITableColumn::ValueAsString(value)), value);
  }
  // A double comes back rounded to six decimals.
  // clang-format off
  const struct {
    double value;
    double expected;
  } doubles[] = {{2.5, 2.5}, {3.14159265, 3.141593}, {1e-7, 0.0}, {1e20, 1e20}};
  // clang-format on
  for (const auto& c : doubles) {
    EXPECT_EQ(ITableColumn::ValueAsDouble(ITableColumn::ValueAsString(c.value)), c.expected)
        << c.value;
  }
}

TEST(ValueConversions, LeaveTheLocaleAsTheyFoundIt) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ITableColumn::ValueAsString(1.5);
  ITableColumn::ValueAsDouble(u"1.5");
  ITableColumn::ValueAsLong(u"15");
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

// Sets a numeric locale whose decimal point is ",", if one is installed, and
// puts the previous one back at the end.
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr) {
        if (std::string(std::localeconv()->decimal_point) == ",") return;
      }
    }
    std::setlocale(LC_NUMERIC, previous_.c_str());
    // scripts/setup installs one and scripts/test asks for it: there a
    // missing locale is a fault of the machine, not a reason to skip.
    const char* required = std::getenv("VELA_REQUIRE_COMMA_LOCALE");
    if (required != nullptr && *required != '\0') {
      FAIL() << "no locale with a \",\" decimal point is installed (scripts/setup makes de_DE.UTF-8)";
    }
    GTEST_SKIP() << "no locale with a \",\" decimal point is installed";
  }
  void TearDown() override { std::setlocale(LC_NUMERIC, previous_.c_str()); }

 private:
  std::string previous_;
};

TEST_F(CommaLocale, DoublesFollowTheCurrentNumericLocale) {
  const std::string current = std::setlocale(LC_NUMERIC, nullptr);
  EXPECT_EQ(ITableColumn::ValueAsString(1.5), u"1,500000");
  EXPECT_EQ(ITableColumn::ValueAsDouble(u"2,5"), 2.5);
  EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), current);
}

}  // namespace
}  // namespace vela
