// How each of the three answer decoders reads a status-200 envelope, run
// through every operation that uses it. A refused answer logs nothing beyond
// the request and response lines and leaves the last error cleared.
#include <gtest/gtest.h>

#include "AdminOperations.h"
#include "ServiceFixture.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

using Kind = LogRecord::Kind;
namespace store = HttpClient::TableStore;

struct DecoderCase {
  const char* answer;
  bool success;
};

class AnswerDecoderTest : public ServiceFixture,
                          public ::testing::WithParamInterface<AdminOperation> {
 protected:
  void expectEach(const std::vector<DecoderCase>& cases) {
    const AdminOperation& op = GetParam();
    for (const DecoderCase& c : cases) {
      logger_->clear();
      presetLastError(u"from an earlier call");
      service_.script(ScriptedAnswer::json(c.answer));
      EXPECT_EQ(op.run(u"sales", u"orders"), c.success) << c.answer;
      EXPECT_EQ(logger_->kinds(), (std::vector<Kind>{Kind::Log, Kind::Log})) << c.answer;
      EXPECT_EQ(lastError().type, ErrorTypeNone) << c.answer;
      EXPECT_EQ(lastError().message, u"") << c.answer;
    }
  }
};

using CodeOnlyTest = AnswerDecoderTest;

TEST_P(CodeOnlyTest, SucceedsExactlyForTheIntegralCode10000) {
  expectEach({
      {R"({"code":10000})", true},
      {R"({"code":10000,"data":false})", true},  // "data" is not looked at
      {R"({"code":10000,"data":null})", true},
      {R"({"code":10001})", false},               // any other code is a refusal
      {R"({"code":0})", false},
      {R"({"code":"10000"})", false},             // text, not a number
      {R"({"code":10000.5})", false},             // not integral
      {R"({"code":4294977296})", false},          // 2^32 + 10000: only its low 32 bits are 10000
      {R"({"code":-4294957296})", false},         // -2^32 + 10000: the same low bits
      {R"({"code":true})", false},
      {R"({"Code":10000})", false},               // the key is matched exactly
      {R"({"data":10000})", false},               // no "code"
      {R"({})", false},
      {R"([10000])", false},                      // not an object
      {R"(null)", false},
  });
}

INSTANTIATE_TEST_SUITE_P(CreateAndDelete, CodeOnlyTest,
                         ::testing::ValuesIn(adminOperations(Decoder::CodeOnly)),
                         [](const auto& info) { return info.param.name; });

using CodeAndTrueDataTest = AnswerDecoderTest;

TEST_P(CodeAndTrueDataTest, SucceedsOnlyForCode10000WithDataTrue) {
  expectEach({
      {R"({"code":10000,"data":true})", true},
      {R"({"code":10000,"data":false})", false},    // does not exist
      {R"({"code":10000})", false},                 // no "data"
      {R"({"code":10000,"data":"true"})", false},   // text, not a boolean
      {R"({"code":10000,"data":1})", false},        // a number, not a boolean
      {R"({"code":10000,"data":null})", false},
      {R"({"code":10001,"data":true})", false},     // refused
      {R"({"code":"10000","data":true})", false},   // code as text
      {R"({"code":10000.5,"data":true})", false},   // code not integral
      {R"({"code":4294977296,"data":true})", false},  // 2^32 + 10000 is not 10000
      {R"({"data":true})", false},                  // no "code"
  });
}

INSTANTIATE_TEST_SUITE_P(ExistenceTests, CodeAndTrueDataTest,
                         ::testing::ValuesIn(adminOperations(Decoder::CodeAndTrueData)),
                         [](const auto& info) { return info.param.name; });

using ListTablesDecoderTest = ServiceFixture;

TEST_F(ListTablesDecoderTest, TakesTheStringsOfDataWheneverTheCodeIsIntegral) {
  const struct {
    const char* answer;
    std::vector<std::u16string> names;
  } cases[] = {
      {R"({"code":10000,"data":["a",7,"b",null,{"x":1},"a"]})", {u"a", u"b", u"a"}},
      {R"({"code":10000,"data":["",["a"],true,""]})", {u"", u""}},  // empty names and duplicates kept
      {R"({"code":10000,"data":["caf\u00e9"]})", {u"caf\u00e9"}},
      {R"({"code":10001,"data":["a"]})", {u"a"}},           // the code's value is not compared
      {R"({"code":4294977296,"data":["a"]})", {u"a"}},
      {R"({"code":10000,"data":[]})", {}},
      // Refused: the list is empty.
      {R"({"code":10000,"data":null})", {}},                // "data" not an array
      {R"({"code":10000,"data":"a"})", {}},
      {R"({"code":10000,"data":{"0":"a"}})", {}},
      {R"({"code":10000})", {}},                            // no "data"
      {R"({"data":["a"]})", {}},                            // no "code"
      {R"({"code":"10000","data":["a"]})", {}},             // code as text
      {R"({"code":10000.5,"data":["a"]})", {}},             // code not integral
  };
  for (const auto& c : cases) {
    logger_->clear();
    service_.script(ScriptedAnswer::json(c.answer));
    EXPECT_EQ(store::listTables(u"sales"), c.names) << c.answer;
    EXPECT_EQ(logger_->kinds(), (std::vector<Kind>{Kind::Log, Kind::Log})) << c.answer;
    EXPECT_EQ(lastError().type, ErrorTypeNone) << c.answer;
  }
}

}  // namespace
}  // namespace testing
}  // namespace vela
