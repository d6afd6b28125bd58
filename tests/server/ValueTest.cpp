// Field value texts checked against their type, and doubles written so that
// they read back as doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "domain/Value.h"

namespace vela {
namespace server {
namespace {

TEST(ValueTest, TextsOfTheirTypeAreAccepted) {
  const struct {
    int type;
    const char* text;
    Value expected;
  } cases[] = {
      {0, "", Value(std::string())},
      {0, "any text, even 12", Value(std::string("any text, even 12"))},
      {1, "0", Value(int64_t{0})},
      {1, "-9223372036854775808", Value(std::numeric_limits<int64_t>::min())},
      {1, "9223372036854775807", Value(std::numeric_limits<int64_t>::max())},
      {1, "+7", Value(int64_t{7})},
      {1, "007", Value(int64_t{7})},
      {2, "2.500000", Value(2.5)},  // the library's own form
      {2, "2", Value(2.0)},
      {2, "-1e3", Value(-1000.0)},
      {2, ".5", Value(0.5)},
      {2, "1e-400", Value(0.0)},  // underflow keeps its (zero) value
      {3, "true", Value(true)},
      {3, "false", Value(false)},
  };
  for (const auto& c : cases) {
    const std::optional<Value> value = parseValue(c.type, c.text);
    ASSERT_TRUE(value) << c.type << " " << c.text;
    EXPECT_EQ(*value, c.expected) << c.type << " " << c.text;
  }
}

TEST(ValueTest, TextsNotOfTheirTypeAreRefused) {
  const struct {
    int64_t type;
    const char* text;
  } cases[] = {
      {1, ""},                     // no digits
      {1, "-"},                    // a sign alone
      {1, "12abc"},                // trailing text
      {1, " 12"},                  // leading blank
      {1, "1.5"},                  // a fraction
      {1, "9223372036854775808"},  // beyond 64 bits
      {1, "+-1"},                  // two signs
      {2, ""},                     // no digits
      {2, "abc"},                  // no number
      {2, "2.5kg"},                // trailing text
      {2, " 2"},                   // leading blank
      {2, "1e999"},                // overflows to infinity
      {2, "inf"},                  // not finite
      {2, "nan"},                  // not a number
      {2, "0x10"},                 // hexadecimal
      {2, "1e"},                   // exponent without digits
      {3, "TRUE"},                 // case matters
      {3, "1"},                    // no numeric forms
      {3, "true "},                // trailing blank
      {4, "x"},                    // no such type
      {-1, "x"},                   // no such type
  };
  for (const auto& c : cases)
    EXPECT_FALSE(parseValue(c.type, c.text)) << c.type << " \"" << c.text << "\"";
}

TEST(ValueTest, DoublesAreWrittenShortestWithAFractionOrAnExponent) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2.0, "2.0"},
      {-0.0, "-0.0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e300, "1e+300"},
      {123456789012345680.0, "1.2345678901234568e+17"},
      {5e-324, "4.94065645841247e-324"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDouble(c.value), c.text);
    EXPECT_EQ(std::strtod(formatDouble(c.value).c_str(), nullptr), c.value) << "reads back exactly";
  }
}

// The texts are the ones printf's shortest-of-15-to-17 "%.*g" loop gives and
// the values the ones strtod reads, for any finite double (random bit
// patterns: subnormals, huge and tiny exponents, 15 to 17 digits).
TEST(ValueTest, DoublesAreTheTextsOfPrintfAndTheValuesOfStrtod) {
  auto printfText = [](double value) {
    char buffer[32];
    for (int precision = 15; precision <= 17; ++precision) {
      std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
      if (precision == 17 || std::strtod(buffer, nullptr) == value) break;
    }
    std::string text(buffer);
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
  };
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = formatDouble(value);
    ASSERT_EQ(text, printfText(value)) << bits;
    ASSERT_EQ(parseDoubleText(text), value) << text;
  }
  for (const char* text : {"1.", "+.5", "-.5e-3", "1E5", "00.5", "+1e3", "-0", "1e-320",
                           "2.2250738585072011e-308", "9007199254740993", "0.1e+2"}) {
    const std::optional<double> value = parseDoubleText(text);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(*value, std::strtod(text, nullptr)) << text;
    EXPECT_EQ(std::signbit(*value), std::signbit(std::strtod(text, nullptr))) << text;
  }
}

}  // namespace
}  // namespace server
}  // namespace vela
