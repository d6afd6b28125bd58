// Request bodies are parsed and checked whole before any work starts: what
// a good body gives, and the code and message of every kind of bad one.
#include <gtest/gtest.h>

#include "protocol/BodyOwner.h"
#include "protocol/RequestBodies.h"
#include "protocol/ServiceError.h"

namespace vela {
namespace server {
namespace {

// The adjacent raw literals join into one body with two rows. The first row carries the members
// whose conversion matters, the second leaves out force and adds an unknown member, so defaults
// and tolerance are checked in the same parse.
TEST(RequestBodiesTest, AddRowsGivesTypedRowsWithForceAndSchemaVersion) {
  const AddRowsRequest request = parseAddRows(
      R"({"owner":"app1","schemaVersion":-2,"rows":[)"
      R"({"etag":"*","force":1,"partition":"p","rowKey":"r","fields":[)"
      R"({"name":"a","type":1,"value":"5"},{"name":"b","type":3,"value":"true"},{"name":"a","type":0,"value":"x"}]},)"
      R"({"etag":"","partition":"p","rowKey":"s","fields":[],"unknown":"ignored"}]})");
  EXPECT_EQ(request.owner, "app1");
  // A negative version is a legal value here. Only numbers outside the 32-bit range are refused,
  // as the table of bad bodies below shows.
  EXPECT_EQ(request.schemaVersion, -2);
  ASSERT_EQ(request.rows.size(), 2u);
  EXPECT_TRUE(request.rows[0].force);
  EXPECT_FALSE(request.rows[1].force);
  // The row sends a, b and then a again, so three field objects must shrink to two. ASSERT is
  // needed because the lines below index into the vector.
  ASSERT_EQ(request.rows[0].fields.size(), 2u)
      << "a later field of a name replaces the earlier one";
  EXPECT_EQ(request.rows[0].fields[0].name, "a");
  // The second a takes over slot 0, ahead of b, and brings its own type: the Long 5 is gone and
  // the text "x" stands there. Appending the later field instead would put b first and fail this
  // line.
  EXPECT_EQ(request.rows[0].fields[0].value, Value(std::string("x")));
  EXPECT_EQ(request.rows[0].fields[1].value, Value(true));
  // The version is optional, and this tests its presence and not its value: a body without the
  // member must give an empty optional, not 0.
  EXPECT_FALSE(parseAddRows(R"({"owner":"o","rows":[]})").schemaVersion);
}

// An empty partition and a page size of 0 both pass in a scan body, while an empty partition in a
// row to be added is refused. The two parsers therefore cannot share one rule for the partition.
TEST(RequestBodiesTest, ScanGivesTheFilterAndPaging) {
  const ScanRowsRequest request = parseScanRows(
      R"({"owner":"o","partition":"","page":3,"pageSize":0,"filterConditionList":{"condition":"MUST_PASS_ONE",)"
      R"("fieldFilters":[{"compareOp":"GREATER_OR_EQUAL","field":{"name":"age","type":1,"value":"30"}}]}})");
  EXPECT_EQ(request.partition, "");
  EXPECT_EQ(request.page, 3);
  EXPECT_EQ(request.pageSize, 0);
  EXPECT_EQ(request.filter.condition, Condition::MustPassOne);
  ASSERT_EQ(request.filter.filters.size(), 1u);
  EXPECT_EQ(request.filter.filters[0].op, CompareOp::GreaterOrEqual);
  EXPECT_EQ(request.filter.filters[0].fieldName, "age");
  // The operand travels as the text "30" with type 1 and must arrive as a 64-bit integer. Left as
  // text it would not equal this Value.
  EXPECT_EQ(request.filter.filters[0].operand, Value(int64_t{30}));
}

// One row of a table of bad bodies; why is only printed when a check fails. The pointers are
// borrowed, so a body built at run time must live as long as the table that refers to it.
struct BadBody {
  const char* why;
  const char* body;
  ResultCode code;
  const char* message;
};

// Turns a parser's outcome into a value that can be compared. A ServiceError gives its code and
// fills message; a normal return gives Ok and leaves message untouched, so a bad body that gets
// accepted shows up as Ok against the expected code. Exceptions of other types are not caught here
// and fail the test by themselves.
ResultCode codeOf(const std::function<void()>& parse, std::string& message) {
  try {
    parse();
  } catch (const ServiceError& error) {
    message = error.what();
    return error.code();
  }
  return ResultCode::Ok;
}

// Checks code and exact text together. The texts carry a path with indexes from 0, such as
// rows[0].fields[0].value, so a change to how paths are built breaks many cases at once.
TEST(RequestBodiesTest, BadAddBodiesAreRefusedWithTheirReason) {
  // 100000 opening brackets, far more than real bodies nest. The string is a named local because
  // the last case keeps its c_str(), which would dangle if the string were a temporary.
  const std::string deep(100000, '[');
  const BadBody cases[] = {
      {"not JSON", "{", ResultCode::BadRequest, "the body is not JSON: Malformed object literal"},
      {"not an object", "[]", ResultCode::BadRequest, "the body is not a JSON object"},
      {"the library's null body", "null", ResultCode::BadRequest, "the body is not a JSON object"},
      {"no owner", R"({"rows":[]})", ResultCode::BadRequest, "missing member owner"},
      {"an empty owner", R"({"owner":"","rows":[]})", ResultCode::BadRequest, "owner is empty"},
      {"an owner that is no string", R"({"owner":5,"rows":[]})", ResultCode::BadRequest,
       "owner is not a string"},
      {"rows that are no array", R"({"owner":"o","rows":{}})", ResultCode::BadRequest,
       "rows is not an array"},
      {"a row that is no object", R"({"owner":"o","rows":[7]})", ResultCode::BadRequest,
       "rows[0] is not an object"},
      {"a row without row key", R"({"owner":"o","rows":[{"etag":"","fields":[],"partition":"p"}]})",
       ResultCode::BadRequest, "missing member rows[0].rowKey"},
      {"an empty partition key",
       R"({"owner":"o","rows":[{"etag":"","fields":[],"partition":"","rowKey":"r"}]})",
       ResultCode::BadRequest, "rows[0].partition is empty"},
      {"force that is a boolean",
       R"({"owner":"o","rows":[{"etag":"*","force":true,"fields":[],"partition":"p","rowKey":"r"}]})",
       ResultCode::BadRequest, "rows[0].force is not an integer"},
      {"force of 2",
       R"({"owner":"o","rows":[{"etag":"*","force":2,"fields":[],"partition":"p","rowKey":"r"}]})",
       ResultCode::BadRequest, "rows[0].force is not 0 or 1"},
      {"a type as text",
       R"({"owner":"o","rows":[{"etag":"","fields":[{"name":"a","type":"1","value":"1"}],"partition":"p","rowKey":"r"}]})",
       ResultCode::BadRequest, "rows[0].fields[0].type is not an integer"},
      {"a value as a number",
       R"({"owner":"o","rows":[{"etag":"","fields":[{"name":"a","type":1,"value":1}],"partition":"p","rowKey":"r"}]})",
       ResultCode::BadRequest, "rows[0].fields[0].value is not a string"},
      {"a Long that is no number",
       R"({"owner":"o","rows":[{"etag":"","fields":[{"name":"a","type":1,"value":"x1"}],"partition":"p","rowKey":"r"}]})",
       ResultCode::BadRequest, "rows[0].fields[0].value: \"x1\" is not a Long"},
      {"an unknown type",
       R"({"owner":"o","rows":[{"etag":"","fields":[{"name":"a","type":9,"value":""}],"partition":"p","rowKey":"r"}]})",
       ResultCode::BadRequest, "rows[0].fields[0].type: 9 is no value type"},
      {"a field named rowKey",
       R"({"owner":"o","rows":[{"etag":"","fields":[{"name":"rowKey","type":0,"value":""}],"partition":"p","rowKey":"r"}]})",
       ResultCode::BadRequest, "rows[0].fields[0].name: \"rowKey\" is the name of a key member"},
      {"a schema version beyond 32 bits", R"({"owner":"o","rows":[],"schemaVersion":4294967296})",
       ResultCode::BadRequest, "schemaVersion is not a 32-bit number"},
      // The parser keeps both members of a name and a lookup finds either:
      // which owner would count is not for the body to leave open.
      {"the owner twice", R"({"owner":"app1","rows":[],"owner":"intruder"})",
       ResultCode::BadRequest, "the member owner appears twice"},
      {"a key twice in a row",
       R"({"owner":"o","rows":[{"etag":"","fields":[],"partition":"p","rowKey":"r","partition":"q"}]})",
       ResultCode::BadRequest, "the member rows[0].partition appears twice"},
      // The parser lets these through as bytes that are no UTF-8; stored, they
      // would spoil every answer that carries the row.
      {"a lone escaped surrogate in a value",
       R"({"owner":"o","rows":[{"etag":"","fields":[{"name":"s","type":0,"value":"\udc00"}],"partition":"p","rowKey":"r"}]})",
       ResultCode::BadRequest, "rows[0].fields[0].value is not valid UTF-8"},
      {"a stray byte in a value",
       "{\"owner\":\"o\",\"rows\":[{\"etag\":\"\",\"fields\":[{\"name\":\"s\",\"type\":0,\"value\":"
       "\"\xB8\"}],\"partition\":\"p\",\"rowKey\":\"r\"}]}",
       ResultCode::BadRequest, "rows[0].fields[0].value is not valid UTF-8"},
      // This one the parser throws for instead of reporting it.
      {"an escaped pair with a bad second half", R"({"owner":"\ud800\u0041","rows":[]})",
       ResultCode::BadRequest, "the body is not JSON: UTF-16 string has invalid low surrogate"},
      {"nesting deeper than the parser's bound", deep.c_str(), ResultCode::BadRequest,
       "the body is not JSON: Nesting too deep"},
  };
  for (const BadBody& c : cases) {
    // A fresh message for each case: if a body is wrongly accepted, the text stays empty and
    // cannot match by way of the case before.
    std::string message;
    EXPECT_EQ(codeOf([&] { parseAddRows(c.body); }, message), c.code) << c.why;
    EXPECT_EQ(message, c.message) << c.why;
  }
}

// Row key and scan bodies go through different parsers, so each has its own table. The first
// reuses BadBody; the second leaves out the code, since each scan case expects BadRequest.
TEST(RequestBodiesTest, BadReadBodiesAreRefusedWithTheirReason) {
  const BadBody rowKeyCases[] = {
      {"row keys that are no strings", R"({"owner":"o","partition":"p","rowKeys":[1]})",
       ResultCode::BadRequest, "rowKeys[0] is not a string"},
      {"no partition", R"({"owner":"o","rowKeys":[]})", ResultCode::BadRequest,
       "missing member partition"},
  };
  for (const BadBody& c : rowKeyCases) {
    std::string message;
    EXPECT_EQ(codeOf([&] { parseRowKeys(c.body); }, message), c.code) << c.why;
    EXPECT_EQ(message, c.message) << c.why;
  }

  // The members common to the scan cases, without braces, so that a case can put its own filter
  // behind them. The cases about page and pageSize write out their whole body, because these
  // members are already set here and a second one would test repetition instead.
  const std::string fresh = R"("owner":"o","partition":"p","page":0,"pageSize":0)";
  // body is a std::string because the cases concatenate. A pointer into such a temporary would be
  // dangling once the table is built.
  const struct {
    const char* why;
    std::string body;
    const char* message;
  } scanCases[] = {
      {"no filter", "{" + fresh + "}", "missing member filterConditionList"},
      {"a page as a double",
       R"({"owner":"o","partition":"p","page":1.0,"pageSize":0,"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]}})",
       "page is not an integer"},
      {"a page size beyond 32 bits",
       R"({"owner":"o","partition":"p","page":0,"pageSize":2147483648,"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]}})",
       "pageSize is not a 32-bit number of 0 or more"},
      {"a lower-case condition",
       "{" + fresh + R"(,"filterConditionList":{"condition":"must_pass_all","fieldFilters":[]}})",
       "filterConditionList.condition: unknown \"must_pass_all\""},
      {"a filter without field",
       "{" + fresh +
           R"(,"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[{"compareOp":"LESS"}]}})",
       "missing member filterConditionList.fieldFilters[0].field"},
      {"a filter's field name twice",
       "{" + fresh +
           R"(,"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[{"compareOp":"LESS","field":{"name":"a","name":"b","type":1,"value":"1"}}]}})",
       "the member filterConditionList.fieldFilters[0].field.name appears twice"},
      {"a Bool operand of another text",
       "{" + fresh +
           R"(,"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[{"compareOp":"LESS","field":{"name":"b","type":3,"value":"yes"}}]}})",
       "filterConditionList.fieldFilters[0].field.value: \"yes\" is not a Bool"},
  };
  for (const auto& c : scanCases) {
    std::string message;
    EXPECT_EQ(codeOf([&] { parseScanRows(c.body); }, message), ResultCode::BadRequest) << c.why;
    EXPECT_EQ(message, c.message) << c.why;
  }
}

// Oversized input has its own code, TooLarge, instead of BadRequest. Both halves go just one past
// the bound, so a bound that is off by one is noticed.
TEST(RequestBodiesTest, LimitsAreTooLarge) {
  std::string manyKeys = R"({"owner":"o","partition":"p","rowKeys":[)";
  // The loop runs from 0 to 1000 inclusive, which gives 1001 keys, and only the first goes without
  // a comma. The keys are all the same "k", so it is the entries that are counted, not the
  // distinct keys.
  for (int i = 0; i <= 1000; ++i) manyKeys += (i ? ",\"k\"" : "\"k\"");
  std::string message;
  EXPECT_EQ(codeOf([&] { parseRowKeys(manyKeys + "]}"); }, message), ResultCode::TooLarge);
  EXPECT_EQ(message, "1001 row keys in one request; at most 1000");

  // One more than the 256 bytes allowed. The letter is a single byte, so characters and bytes
  // agree here, while the message speaks of bytes.
  const std::string longOwner(257, 'o');
  // message still holds the text about row keys at this point. If the owner were accepted it would
  // stay, and the comparison below would fail as well.
  EXPECT_EQ(codeOf([&] { parseAddRows(R"({"owner":")" + longOwner + R"(","rows":[]})"); }, message),
            ResultCode::TooLarge);
  EXPECT_EQ(message, "owner is 257 bytes long; at most 256");
}

// The answer budget reads a body only as far as its owner; the traffic view
// reads it whole and shows no owner for a body that is no JSON object.
TEST(BodyOwnerTest, TheTopLevelOwnerUpToItOrOfTheWholeBody) {
  const struct {
    const char* body;
    const char* upToOwner;  // nullptr: none
    const char* wholeBody;
  } cases[] = {
      {R"({"owner":"a","rows":[]})", "a", "a"},
      {R"({"rows":[{"owner":"inner"}],"a":{"owner":"x"},"owner":"b"})", "b", "b"},
      {R"({"owner":"caf\u00e9"})", "caf\xc3\xa9", "caf\xc3\xa9"},
      {R"({"owner":"a","owner":"b"})", "a", "a"},  // the first one counts
      {" \r\n\t{\"owner\":\"a\"}", "a", "a"},      // white space before the object
      // What follows the owner is read only for the whole body.
      {R"({"owner":"a","rows":[)", "a", nullptr},
      {R"({"owner":"a"} {})", "a", nullptr},
      {R"({"owner":"a",})", "a", nullptr},
      // No owner string at the top.
      {R"({"owner":5,"x":"a"})", nullptr, nullptr},
      {R"({"owner":null})", nullptr, nullptr},
      {R"({"owner":{"owner":"a"}})", nullptr, nullptr},
      {R"({"owner":["a"]})", nullptr, nullptr},
      {R"({"partition":"p"})", nullptr, nullptr},
      {R"(["owner","a"])", nullptr, nullptr},
      {R"("owner")", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  const auto shown = [](const std::optional<std::string>& owner) {
    return owner ? "\"" + *owner + "\"" : std::string("none");
  };
  const auto wanted = [](const char* owner) {
    return owner ? "\"" + std::string(owner) + "\"" : std::string("none");
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(bodyOwner(c.body, OwnerRead::UpToOwner)), wanted(c.upToOwner)) << c.body;
    EXPECT_EQ(shown(bodyOwner(c.body, OwnerRead::WholeBody)), wanted(c.wholeBody)) << c.body;
  }
}

}  // namespace
}  // namespace server
}  // namespace vela
