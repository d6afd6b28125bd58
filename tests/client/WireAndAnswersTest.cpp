// The client's request bodies and its reader of the service's answers: the
// exact texts on both sides, tested as tables.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "client/AnswerReader.h"
#include "client/RequestBody.h"

namespace vela {
namespace {

// The entity tag decides whether a row is forced: "*" adds "force":1, while the ordinary tag "e1"
// at the end has no such member.
TEST(ClientWire, RowsTravelWithTheirShortestExactText) {
  Record row{"p", "r", "*", {}};
  row.set("pi", 3.141592653589793);
  row.set("tiny", 1e-7);
  row.set("big", 1e300);
  // Negative zero keeps its sign and a decimal point, "-0.0".
  row.set("neg", -0.0);
  // This is 2^53 + 1, which a double can't hold; a detour through double would send
  // 9007199254740992.
  row.set("long", int64_t{9007199254740993});
  row.set("ok", true);
  row.set("name", std::string("Zo\xC3\xAB"));
  EXPECT_EQ(body::rowArray({row}).serialize(),
            R"([{"partition":"p","rowKey":"r","etag":"*","force":1,"fields":[)"
            R"({"name":"pi","type":2,"value":"3.141592653589793"},)"
            R"({"name":"tiny","type":2,"value":"1e-07"},)"
            R"({"name":"big","type":2,"value":"1e+300"},)"
            R"({"name":"neg","type":2,"value":"-0.0"},)"
            R"({"name":"long","type":1,"value":"9007199254740993"},)"
            R"({"name":"ok","type":3,"value":"true"},)"
            "{\"name\":\"name\",\"type\":0,\"value\":\"Zo\xC3\xAB\"}]}]");
  // A row without fields still carries an empty array.
  EXPECT_EQ(body::rowArray({Record{"p", "r", "e1", {}}}).serialize(),
            R"([{"partition":"p","rowKey":"r","etag":"e1","fields":[]}])");
}

// The C++ type of the operand picks the wire type: int64_t{30} goes out as type 1 and 2.5 as type
// 2, both with their value as text.
TEST(ClientWire, FiltersInTheProtocolsNames) {
  Filter filter{MustPassOne, {{"age", GreaterOrEqual, int64_t{30}}, {"x", Less, 2.5}}};
  EXPECT_EQ(body::filterObject(filter).serialize(),
            R"({"condition":"MUST_PASS_ONE","fieldFilters":[)"
            R"({"compareOp":"GREATER_OR_EQUAL","field":{"name":"age","type":1,"value":"30"}},)"
            R"({"compareOp":"LESS","field":{"name":"x","type":2,"value":"2.5"}}]})");
}

// Each case pairs rows with the exact message for the fault in them. The message names the row by
// its zero-based index or the field by its name, so a caller can find the offending entry in a
// batch.
TEST(ClientWire, WhatIsRefusedBeforeAnythingIsSent) {
  // C3 opens a two-byte sequence, but "(" is no continuation byte, so the text is malformed in the
  // middle rather than cut short.
  const std::string badUtf8 = "a\xC3(";
  const struct {
    std::vector<Record> rows;
    const char* seen;
  } cases[] = {
      {{Record{"", "r", "", {}}}, "row 0 has an empty partition key or row key"},
      {{Record{"p", "r", "", {}}, Record{"p", "", "", {}}},
       "row 1 has an empty partition key or row key"},
      {{Record{badUtf8, "r", "", {}}}, "a key or the entity tag of row 0 is not UTF-8"},
      {{Record{"p", "r", "", {Field{"f", badUtf8}}}}, "the text of field f is not UTF-8"},
      {{Record{"p", "r", "", {Field{badUtf8, 1.0}}}}, "a field name of row 0 is not UTF-8"},
      {{Record{"p", "r", "", {Field{"d", std::nan("")}}}}, "the Double of field d is not finite"},
      {{Record{"p", "r", "", {Field{"d", -HUGE_VAL}}}}, "the Double of field d is not finite"},
  };
  for (const auto& c : cases) {
    const std::optional<Error> error = body::checkRows(c.rows);
    ASSERT_TRUE(error.has_value()) << c.seen;
    EXPECT_EQ(error->kind, ErrorKind::InvalidArgument);
    EXPECT_EQ(error->message, c.seen);
    // Zero attempts tells the caller that the refusal came before any request.
    EXPECT_EQ(error->attempts, 0);
  }
  // Surrogates, overlong forms and code points beyond U+10FFFF are no UTF-8.
  for (const char* text : {"\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\xF0\x9F\x98"})
    EXPECT_TRUE(body::checkText(text, "name")) << text;
  // Empty text counts as valid UTF-8 here; an empty key is refused by checkRows under a message of
  // its own.
  for (const char* text : {"", "plain", "\xF0\x9F\x98\x80", "\xE6\x97\xA5\xE6\x9C\xAC"})
    EXPECT_FALSE(body::checkText(text, "name")) << text;
}

// Flattens an answer into one line, "kind status code description", so the table below can compare
// all four parts at once. The code is 0 when the body held none.
std::string outcomeOf(int status, const std::string& body) {
  const Result<Done> result = answer::read<Done>(status, body, answer::nothing);
  if (result) return "(accepted)";
  const Error& error = result.error();
  return std::string(errorKindName(error.kind)) + " " + std::to_string(error.httpStatus) + " " +
         std::to_string(error.code) + " " + error.describe();
}

// A readable result code decides the kind of error first, even under status 405 or 500. Without
// one the status decides: 502 gives "HTTP status", while 200 gives "bad answer". Text after a
// complete JSON value spoils the whole body, so its 10000 does not count. The last case has no
// data member and still passes, because the reader used here asks for no data.
TEST(ClientAnswers, EveryKindOfAnswerThatIsNoSuccess) {
  const struct {
    int status;
    std::string body;
    std::string seen;
  } cases[] = {
      {200, R"({"code":10000,"data":null})", "(accepted)"},
      {200, R"({"code":10006,"data":null,"message":"no"})",
       "refused 200 10006 forbidden (code 10006): no"},
      // The members in another order, as another service may send them.
      {200, R"({"message":"table name is 300 bytes long","data":null,"code":10011})",
       "refused 200 10011 too large (code 10011): table name is 300 bytes long"},
      {405, R"({"code":10001,"data":null,"message":"the path takes GET"})",
       "refused 405 10001 bad request (code 10001): the path takes GET"},
      {200, R"({"code":10099,"data":null})", "refused 200 10099 result code 10099 (code 10099)"},
      // Success needs both the code and status 200.
      {500, R"({"code":10000,"data":null})", "refused 500 10000 ok (code 10000)"},
      {502, "<html>Bad Gateway</html>",
       "HTTP status 502 0 the service answered HTTP 502 without a result code: <html>Bad "
       "Gateway</html>"},
      {200, "", "bad answer 200 0 the service answered HTTP 200 without a result code: empty body"},
      {200, R"({"data":null})",
       "bad answer 200 0 the service answered HTTP 200 without a result code: {\"data\":null}"},
      {200, R"({"code":10000,"data":null} trailing)",
       "bad answer 200 0 the service answered HTTP 200 without a result code: "
       "{\"code\":10000,\"data\":null} trailing"},
      {200, R"({"code":10000})", "(accepted)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcomeOf(c.status, c.body), c.seen) << c.body;
}

TEST(ClientAnswers, RowsKeepEveryFieldAndTheExactValueOfNumbers) {
  // Fields lie flat beside partition, rowKey and etag in each row object. The numbers sit at the
  // edges of their types: 5e-324 is the smallest positive double, and "lo" and "hi" are the two
  // ends of int64_t.
  const std::string body =
      R"({"code":10000,"data":{"hasMore":true,"page":3,"pageSize":2,"rows":[)"
      R"({"partition":"p","rowKey":"r","etag":"e-1","pi":3.141592653589793,"tiny":1e-07,)"
      R"("min":5e-324,"max":1.7976931348623157e+308,"tenth":0.1,"neg":-0.0,)"
      R"("long":9007199254740993,"lo":-9223372036854775808,"hi":9223372036854775807,)"
      R"("ok":false,"name":"\ud83d\ude00","empty":""}]}})";
  const Result<RowPage> page = answer::read<RowPage>(200, body, answer::page);
  ASSERT_TRUE(page) << page.error().describe();
  EXPECT_TRUE(page->hasMore);
  EXPECT_EQ(page->page, 3);
  EXPECT_EQ(page->pageSize, 2);
  ASSERT_EQ(page->rows.size(), 1u);
  const Record& row = page->rows[0];
  EXPECT_EQ(row.etag, "e-1");
  // std::get throws when the variant holds another alternative, so these lines check the type
  // chosen for each field as well as its value.
  EXPECT_EQ(std::get<double>(*row.find("pi")), 3.141592653589793);
  EXPECT_EQ(std::get<double>(*row.find("tiny")), 1e-7);
  EXPECT_EQ(std::get<double>(*row.find("min")), 5e-324);
  EXPECT_EQ(std::get<double>(*row.find("max")), DBL_MAX);
  EXPECT_EQ(std::get<double>(*row.find("tenth")), 0.1);
  // -0.0 == 0.0 is true, so only the sign bit can show that the minus survived.
  EXPECT_TRUE(std::signbit(std::get<double>(*row.find("neg"))));
  // Read as an integer throughout: a double would have turned the final 3 into a 2.
  EXPECT_EQ(std::get<int64_t>(*row.find("long")), 9007199254740993);
  EXPECT_EQ(std::get<int64_t>(*row.find("lo")), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(std::get<int64_t>(*row.find("hi")), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(std::get<bool>(*row.find("ok")), false);
  // The escaped surrogate pair d83d de00 is one code point, U+1F600, and becomes four UTF-8 bytes.
  EXPECT_EQ(std::get<std::string>(*row.find("name")), "\xF0\x9F\x98\x80");
  EXPECT_EQ(std::get<std::string>(*row.find("empty")), "");
  // The twelve fields leave out partition, rowKey and etag, which have members of their own in
  // Record.
  EXPECT_EQ(row.fields.size(), 12u);

  // An integer beyond 64 bits is no Long, and is not rounded into one.
  const Result<std::vector<Record>> tooBig = answer::read<std::vector<Record>>(
      200,
      R"({"code":10000,"data":{"rows":[{"partition":"p","rowKey":"r","n":99999999999999999999}]}})",
      answer::rows);
  // One unreadable number fails the whole answer; the row is not returned without that field.
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error().kind, ErrorKind::BadAnswer);
}

// Each call names the result type and passes the matching reader for the data member. The shapes
// are strict: a missing required member or a value of another JSON type makes the read fail
// instead of yielding a default.
TEST(ClientAnswers, TheToolExtensionsData) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(*answer::read<Names>(200, R"({"code":10000,"data":{"namespaces":["a","b"]}})",
                                 answer::namespaces),
            (Names{"a", "b"}));
  const auto sizes = answer::read<std::vector<PartitionCount>>(
      200,
      R"({"code":10000,"data":{"partitions":[{"partition":"p","rows":3},{"partition":"q","rows":1}]}})",
      answer::partitions);
  ASSERT_TRUE(sizes);
  ASSERT_EQ(sizes->size(), 2u);
  EXPECT_EQ((*sizes)[1].partition, "q");
  EXPECT_EQ((*sizes)[1].rows, 1);
  EXPECT_EQ(*answer::read<int64_t>(200, R"({"code":10000,"data":{"rows":120}})", answer::count),
            120);
  // A page says whether more follow; a count whether the service stopped early.
  const auto page = answer::read<PartitionPage>(
      200, R"({"code":10000,"data":{"partitions":[{"partition":"p","rows":3}],"more":true}})",
      answer::partitionPage);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->more);
  EXPECT_EQ(page->partitions.at(0).rows, 3);
  EXPECT_FALSE(answer::read<PartitionPage>(200, R"({"code":10000,"data":{"partitions":[]}})",
                                           answer::partitionPage))
      << "a page without \"more\" is no page";
  // A missing "atLeast" means the count is exact, the same as false. Only true marks the number as
  // a lower bound, as with 1000000 in the last case.
  const struct {
    const char* data;
    int64_t rows;
    bool atLeast;
  } counts[] = {
      {R"({"rows":7})", 7, false},
      {R"({"rows":7,"atLeast":false})", 7, false},
      {R"({"rows":1000000,"atLeast":true})", 1000000, true},
  };
  for (const auto& c : counts) {
    const auto count = answer::read<RowCount>(
        200, std::string(R"({"code":10000,"data":)") + c.data + "}", answer::rowCount);
    ASSERT_TRUE(count) << c.data;
    EXPECT_EQ(count->rows, c.rows) << c.data;
    EXPECT_EQ(count->atLeast, c.atLeast) << c.data;
  }
  // The number 1 is not taken for true, and the valid "rows" beside it does not rescue the answer.
  EXPECT_FALSE(answer::read<RowCount>(200, R"({"code":10000,"data":{"rows":1,"atLeast":1}})",
                                      answer::rowCount));
  EXPECT_EQ(*answer::read<bool>(200, R"({"code":10000,"data":true})", answer::boolean), true);
  // Likewise the string "true" is no Boolean.
  EXPECT_FALSE(answer::read<bool>(200, R"({"code":10000,"data":"true"})", answer::boolean));
}

}  // namespace
}  // namespace vela
