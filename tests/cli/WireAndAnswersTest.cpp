// The tool's request bodies and its decoders of the service's answers: the
// exact texts on both sides, tested as tables.
#include <gtest/gtest.h>

#include <cmath>

#include "Answers.h"
#include "RowText.h"
#include "Wire.h"

namespace velatable {
namespace {

// Each value travels as a JSON string beside a type number: 0 for text, 1 for int64, 2 for double,
// 3 for bool. As text, 9007199254740993, which is 2^53 + 1 and has no exact double, cannot be
// rounded by a JSON reader.
TEST(Wire, RowsTravelWithTheirShortestExactText) {
  vela::DynamicRow row = makeRow("p", "r", "*");
  setField(row, "pi", 3.141592653589793);
  setField(row, "tiny", 1e-7);
  setField(row, "big", 1e300);
  // Negative zero equals 0.0 in a comparison, so only the text "-0.0" shows that the sign was
  // kept.
  setField(row, "neg", -0.0);
  setField(row, "long", int64_t{9007199254740993});
  setField(row, "ok", true);
  setField(row, "name", std::string("Zo\xC3\xAB"));
  // The whole text is compared, so the fields must also come out in the order they were set.
  EXPECT_EQ(rowObject(row).serialize(),
            R"({"partition":"p","rowKey":"r","etag":"*","force":1,"fields":[)"
            R"({"name":"pi","type":2,"value":"3.141592653589793"},)"
            R"({"name":"tiny","type":2,"value":"1e-07"},)"
            R"({"name":"big","type":2,"value":"1e+300"},)"
            R"({"name":"neg","type":2,"value":"-0.0"},)"
            R"({"name":"long","type":1,"value":"9007199254740993"},)"
            R"({"name":"ok","type":3,"value":"true"},)"
            "{\"name\":\"name\",\"type\":0,\"value\":\"Zo\xC3\xAB\"}]}");
  // The tag "*" above adds "force":1, while an ordinary tag such as "e1" leaves that member out. A
  // row without fields still sends an empty array.
  EXPECT_EQ(rowObject(makeRow("p", "r", "e1")).serialize(),
            R"({"partition":"p","rowKey":"r","etag":"e1","fields":[]})");
}

TEST(Wire, FiltersInTheProtocolsNames) {
  // The closing true yields MUST_PASS_ONE. The partition "berlin" stays out of the filter object.
  const ScanRequest request{
      "berlin", {{"age", vela::GreaterOrEqual, int64_t{30}}, {"x", vela::Less, 2.5}}, true};
  EXPECT_EQ(filterObject(request).serialize(),
            R"({"condition":"MUST_PASS_ONE","fieldFilters":[)"
            R"({"compareOp":"GREATER_OR_EQUAL","field":{"name":"age","type":1,"value":"30"}},)"
            R"({"compareOp":"LESS","field":{"name":"x","type":2,"value":"2.5"}}]})");
}

// Folds the outcomes of decodeAnswer into one text that a table can compare: status, code and
// message for a refusal, a prefixed what() for an answer error, "(accepted)" when nothing is
// thrown.
std::string refusalOf(int status, const std::string& body) {
  try {
    decodeAnswer(status, body, decodeNothing);
  } catch (const ServiceRefusal& refusal) {
    return std::to_string(refusal.status()) + " " + std::to_string(refusal.code()) + " " +
           refusal.message();
  } catch (const AnswerError& error) {
    return std::string("answer error: ") + error.what();
  }
  return "(accepted)";
}

// A body with a result code gives a ServiceRefusal even under status 500; a body without one gives
// an AnswerError even under 200. A refusal without a message ends in the separator, hence the
// trailing space in "500 10000 ".
TEST(Answers, RefusalsKeepTheServicesCodeAndMessage) {
  const struct {
    int status;
    std::string body;
    std::string seen;
  } cases[] = {
      {200, R"({"code":10000,"data":null})", "(accepted)"},
      {200, R"({"code":10006,"data":null,"message":"forbidden"})", "200 10006 forbidden"},
      // The members in another order, as another service may send them.
      {200, R"({"message":"table name is 300 bytes long; at most 256","data":null,"code":10011})",
       "200 10011 table name is 300 bytes long; at most 256"},
      {405, R"({"code":10001,"data":null,"message":"the path takes GET"})",
       "405 10001 the path takes GET"},
      // Success needs both the code and status 200.
      {500, R"({"code":10000,"data":null})", "500 10000 "},
      {502, "<html>Bad Gateway</html>",
       "answer error: the service answered HTTP 502 without a result code: <html>Bad "
       "Gateway</html>"},
      {200, "", "answer error: the service answered HTTP 200 without a result code: empty body"},
      {200, R"({"data":null})",
       "answer error: the service answered HTTP 200 without a result code: {\"data\":null}"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalOf(c.status, c.body), c.seen) << c.body;
}

// Answers carry fields as plain JSON members without type numbers, so the decoder has to pick the
// type from the number's form. std::get throws on another alternative, so each line below checks
// the type as well as the value.
TEST(Answers, RowsKeepEveryFieldAndTheExactValueOfNumbers) {
  const std::string body =
      R"({"code":10000,"data":{"hasMore":true,"page":0,"pageSize":2,"rows":[)"
      R"({"partition":"p","rowKey":"r","etag":"e-1","pi":3.141592653589793,"tiny":1e-07,)"
      R"("big":1e+300,"neg":-0.0,"long":9007199254740993,"ok":false,"name":"x"}]}})";
  const RowPage page = decodeAnswer(200, body, decodeRowPage);
  EXPECT_TRUE(page.hasMore);
  ASSERT_EQ(page.rows.size(), 1u);
  const vela::DynamicRow& row = page.rows[0];
  EXPECT_EQ(etagOf(row), "e-1");
  EXPECT_EQ(std::get<double>(*fieldValue(row, "pi")), 3.141592653589793);
  EXPECT_EQ(std::get<double>(*fieldValue(row, "tiny")), 1e-7);
  EXPECT_EQ(std::get<double>(*fieldValue(row, "big")), 1e300);
  // An equality check would accept 0.0 here; signbit does not.
  EXPECT_TRUE(std::signbit(std::get<double>(*fieldValue(row, "neg"))));
  EXPECT_EQ(std::get<int64_t>(*fieldValue(row, "long")), 9007199254740993);
  EXPECT_EQ(std::get<bool>(*fieldValue(row, "ok")), false);
  // The row object has ten members; partition, rowKey and etag are not counted as fields.
  EXPECT_EQ(row.fields().size(), 7u);

  // The number is about 1e20, beyond the int64 maximum of about 9.2e18. It has to be refused, not
  // rounded to a double.
  EXPECT_THROW(
      decodeAnswer(
          200,
          R"({"code":10000,"data":{"rows":[{"partition":"p","rowKey":"r","n":99999999999999999999}]}})",
          decodeRows),
      AnswerError);
}

TEST(Answers, TheToolExtensionsData) {
  EXPECT_EQ(
      decodeAnswer(200, R"({"code":10000,"data":{"namespaces":["a","b"]}})", decodeNamespaces),
      (std::vector<std::string>{"a", "b"}));
  const auto sizes = decodeAnswer(
      200,
      R"({"code":10000,"data":{"partitions":[{"partition":"p","rows":3},{"partition":"q","rows":1}]}})",
      decodePartitions);
  // Stops the test before sizes[1] is read from a shorter vector.
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[1].partition, "q");
  EXPECT_EQ(sizes[1].rows, 1);
  EXPECT_EQ(decodeAnswer(200, R"({"code":10000,"data":{"rows":120}})", decodeCount), 120);
  EXPECT_EQ(decodeAnswer(200, R"({"code":10000,"data":true})", decodeBoolean), true);
}

}  // namespace
}  // namespace velatable
