// What the library cannot send: query-string and body tricks with the
// owner, path traversal, encoded and raw NULs, requests that are not HTTP.
// Each is answered with the exact status and code, and neither the owner of
// "raw" (app1) nor the owner of "other" (app2) finds anything changed.
#include <gtest/gtest.h>

#include <system_error>

#include "RawHttpClient.h"
#include "ServiceUnderTest.h"

namespace vela {
namespace testing {
namespace {


// The zeros match no expected status or code, so a connection that yields no response shows up as
// a failed comparison.
struct RawAnswer {
  unsigned status = 0;  // 0: no answer at all
  int code = 0;         // 0: no envelope
  std::string body;
};

RawAnswer decode(const std::optional<RawResponse>& response) {
  RawAnswer answer;
  if (!response) return answer;
  answer.status = response->result_int();
  answer.body = response->body();
  std::error_code error;
  // The overload with an error code does not throw on a body that is not JSON; such an answer
  // keeps code 0 and its body for the failure message.
  const web::json::value envelope = web::json::value::parse(answer.body, error);
  if (!error && envelope.is_object() && envelope.has_field("code"))
    answer.code = envelope.at("code").as_integer();
  return answer;
}

// The target goes into the request line as written, so escapes, dots and doubled slashes reach the
// server unnormalised. An empty body is sent as the JSON text null. Status and code are what the
// server must answer.
struct Probe {
  const char* label;
  const char* method;
  std::string target;
  std::string body;
  unsigned status;
  int code;
};

// The owner is a piece of raw JSON, quotes included, not a plain name. That lets a probe put null,
// an array or further members in its place.
std::string scan(const std::string& owner) {
  return R"({"owner":)" + owner +
         R"(,"page":0,"pageSize":0,"partition":"p","filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]}})";
}
// Passing "app2","owner":"app1" yields {"owner":"app2","owner":"app1","partition":"p",...}, an
// object with the owner given twice.
std::string keys(const std::string& owner) {
  return R"({"owner":)" + owner + R"(,"partition":"p","rowKeys":["r"]})";
}
// The value 666 differs from the stored 1, so an update that wrongly got through would show when
// the holdings are compared.
std::string update(const std::string& owner) {
  return R"({"owner":)" + owner +
         R"(,"condition":[{"partition":"p","rowKey":"r","etag":"","force":1,"fields":[{"name":"v","type":1,"value":"666"}]}]})";
}

// These two strings must stay above kProbes: objects in one source file are initialised in order
// of definition, and the table is built from them.
const std::string kTables = "/thirdtable/namespace/raw/tables";
const std::string kRaw = "/thirdtable/table/raw/t";

// Most refusals come as HTTP 200 with the reason in the envelope's code; 404 is for paths that fit
// no route. A namespace that does not exist gives 10002, and a missing table in an existing
// namespace 10004: "/table/../t" asks for a namespace called "..", "/table/raw/." for a table
// called ".". Each probe expecting 10000 is a read; a successful write added here would break the
// comparison at the end of the test.
const Probe kProbes[] = {
    // The owner in the query is percent-decoded: this is app1, spelt otherwise.
    {"encoded app1 is app1", "GET", kTables + "?owner=%61pp1", "", 200, 10000},
    {"decoded NUL is no match", "GET", kTables + "?owner=app1%00", "", 200, 10006},
    {"encoded blank", "GET", kTables + "?owner=app1%20", "", 200, 10006},
    {"plus is a plus", "GET", kTables + "?owner=app1+", "", 200, 10006},
    // Two owners are refused, whichever comes first and however spelt.
    {"two owners", "GET", kTables + "?owner=app2&owner=app1", "", 200, 10001},
    {"two owners reversed", "GET", kTables + "?owner=app1&owner=app2", "", 200, 10001},
    {"the same owner twice", "GET", kTables + "?owner=app1&owner=app1", "", 200, 10001},
    {"encoded parameter name", "GET", kTables + "?owner=app1&%6Fwner=app2", "", 200, 10001},
    {"other parameters are ignored", "GET", kTables + "?x=1&owner=app1&y", "", 200, 10000},
    // Parameter names are exact: "Owner" is not "owner".
    {"capitalised name", "GET", kTables + "?Owner=app1", "", 200, 10001},
    {"semicolon is no separator", "GET", kTables + "?owner=app1;owner=app2", "", 200, 10006},
    {"name without value", "GET", kTables + "?owner", "", 200, 10001},
    {"empty value", "GET", kTables + "?owner=", "", 200, 10001},
    {"broken escape", "GET", kTables + "?owner=app1%2", "", 200, 10001},
    {"overlong UTF-8", "GET", kTables + "?owner=%C1%A1pp1", "", 200, 10001},
    {"over the limit", "GET", kTables + "?owner=" + std::string(257, 'a'), "", 200, 10011},
    // The body's owner: one string, exactly.
    {"JSON escape is the same text", "POST", kRaw + "/rowkeys", keys(R"("\u0061pp1")"), 200, 10000},
    {"owner twice in the body", "POST", kRaw + "/rowkeys", keys(R"("app2","owner":"app1")"), 200,
     10001},
    {"owner twice, owner first", "POST", kRaw + "/rowkeys", keys(R"("app1","owner":"app2")"), 200,
     10001},
    {"NUL escape", "POST", kRaw + "/rowkeys", keys(R"("app1\u0000")"), 200, 10006},
    {"owner null", "POST", kRaw + "/rowkeys", keys("null"), 200, 10001},
    {"owner array", "POST", kRaw + "/rowkeys", keys(R"(["app1"])"), 200, 10001},
    {"owner object", "POST", kRaw + "/rowkeys", keys(R"({"owner":"app1"})"), 200, 10001},
    {"owner not UTF-8", "POST", kRaw + "/rowkeys", keys("\"app\xff\""), 200, 10001},
    // A request carries every owner it names: each must be the owner.
    {"body app1, query app2", "POST", kRaw + "/data?owner=app2", scan(R"("app1")"), 200, 10006},
    {"body app1, empty query owner", "POST", kRaw + "/rowkeys?owner=", keys(R"("app1")"), 200,
     10001},
    {"body app1, query app1", "POST", kRaw + "/data?owner=app1", scan(R"("app1")"), 200, 10000},
    {"update: query app1, body app2", "PUT", kRaw + "/data/batch?owner=app1", update(R"("app2")"),
     200, 10006},
    {"update: query app2, body app1", "PUT", kRaw + "/data/batch?owner=app2", update(R"("app1")"),
     200, 10006},
    {"update: no query owner", "PUT", kRaw + "/data/batch", update(R"("app1")"), 200, 10001},
    // Paths: names are taken as sent, never resolved against each other.
    {"encoded slash stays in the name", "GET",
     "/thirdtable/namespace/other%2F..%2Fraw/tables?owner=app1", "", 200, 10002},
    {"dot-dot is a name", "POST", "/thirdtable/table/../t/data", scan(R"("app1")"), 200, 10002},
    {"encoded dot-dot is a name", "POST", "/thirdtable/table/%2E%2E/t/data", scan(R"("app1")"), 200,
     10002},
    {"dot is a name", "POST", "/thirdtable/table/raw/./data", scan(R"("app1")"), 200, 10004},
    {"traversal out of the table", "POST", "/thirdtable/table/raw/..%2F..%2Fother%2Fsecret/data",
     scan(R"("app1")"), 200, 10004},
    {"extra segments", "GET", "/thirdtable/namespace/other/../raw/tables?owner=app1", "", 404,
     10001},
    {"double slash", "GET", "//thirdtable/namespace/raw/tables?owner=app1", "", 404, 10001},
    {"trailing slash", "GET", kTables + "/?owner=app1", "", 404, 10001},
    {"absolute form", "GET", "http://127.0.0.1" + kTables + "?owner=app1", "", 404, 10001},
    {"paths are case-sensitive", "GET", "/THIRDTABLE/namespace/raw/tables?owner=app1", "", 404,
     10001},
    {"encoded NUL ends no name", "GET", "/thirdtable/namespace/raw%00/tables?owner=app1", "", 200,
     10002},
    {"encoded NUL inside a name", "GET", "/thirdtable/namespace/r%00aw/tables?owner=app1", "", 200,
     10002},
    {"overlong dot-dot", "GET", "/thirdtable/namespace/%C0%AE%C0%AE/tables?owner=app1", "", 200,
     10001},
    {"name over the limit", "GET",
     "/thirdtable/namespace/" + std::string(257, 'n') + "/tables?owner=app1", "", 200, 10011},
    // The other owner's namespace is the other owner's.
    {"app1 on app2's namespace", "POST", "/thirdtable/table/other/secret/rowkeys",
     keys(R"("app1")"), 200, 10006},
};

// Bytes that are not HTTP: answered 400 and the connection closed.
const struct {
  const char* label;
  // Written to the socket as it stands, request line and headers included, because send would
  // build a well-formed request around it. In the last entry the line break ends the request line
  // before any HTTP version.
  std::string bytes;
} kNotHttp[] = {
    {"raw NUL in the target",
     std::string("GET /thirdtable/namespace/raw\0/tables?owner=app1 HTTP/1.1\r\nHost: localhost\r\n\r\n",
                 70)},
    {"raw CR in the target",
     "GET /thirdtable/namespace/raw\r/tables?owner=app1 HTTP/1.1\r\nHost: localhost\r\n\r\n"},
    {"raw blank in the target",
     "GET /thirdtable/namespace/r aw/tables?owner=app1 HTTP/1.1\r\nHost: localhost\r\n\r\n"},
    {"header injection in the target",
     "GET /thirdtable/namespace/raw/tables?owner=app2\r\nX: y HTTP/1.1\r\nHost: localhost\r\n\r\n"},
};

class RawProbeTest : public ServiceUnderTest {
 protected:
  // This hides the base class's function of the same name, so it has to call it, and first: send
  // needs the port of the running server.
  static void SetUpTestSuite() {
    ServiceUnderTest::SetUpTestSuite();
    // Each namespace comes before the table inside it, and each is made by its own owner.
    for (const char* setup : {
             "POST /thirdtable/namespace/raw?owner=app1",
             "POST /thirdtable/table/raw/t?owner=app1",
             "POST /thirdtable/namespace/other?owner=app2",
             "POST /thirdtable/table/other/secret?owner=app2",
         }) {
      // Split at the first blank: "POST /thirdtable/..." gives the method POST and everything
      // after it as the target.
      const std::string line(setup);
      const std::size_t space = line.find(' ');
      ASSERT_EQ(send(line.substr(0, space), line.substr(space + 1)).code, 10000) << setup;
    }
    // One row for each owner: r with value 1 for app1, s with value 2 for app2. The tests look for
    // both keys by name.
    ASSERT_EQ(send("POST", kRaw + "/row/batch", row("app1", "r", "1")).code, 10000);
    ASSERT_EQ(send("POST", "/thirdtable/table/other/secret/row/batch", row("app2", "s", "2")).code,
              10000);
  }

  // The arguments are pasted in without JSON escaping, so they must be plain text with no quotes
  // or backslashes.
  static std::string row(const std::string& owner, const std::string& key, const std::string& v) {
    return R"({"owner":")" + owner + R"(","rows":[{"partition":"p","rowKey":")" + key +
           R"(","etag":"","fields":[{"name":"v","type":1,"value":")" + v + R"("}]}]})";
  }

  // Each request has a connection of its own, which the server is asked to close, so one odd probe
  // cannot disturb the next. The length is counted in bytes, which also holds for the body that is
  // not valid UTF-8.
  static RawAnswer send(const std::string& method, const std::string& target,
                        const std::string& body = "null") {
    RawHttpClient client(server_->port());
    client.write(method + " " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" +
                 "Content-Type: application/json\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body);
    return decode(client.read());
  }

  // The rows each owner holds, as each owner reads them.
  static std::string holdings() {
    // The answers are joined as raw text, so a changed value, an extra row or a new table in
    // either namespace makes the string differ.
    return send("POST", kRaw + "/data", scan(R"("app1")")).body + "\n" +
           send("POST", "/thirdtable/table/other/secret/data", scan(R"("app2")")).body + "\n" +
           send("GET", kTables + "?owner=app1").body + "\n" +
           send("GET", "/thirdtable/namespace/other/tables?owner=app2").body;
  }
};

TEST_F(RawProbeTest, EachProbeHasItsExactAnswerAndChangesNothing) {
  const std::string before = holdings();
  // Without this, two identical refusals would compare equal at the end and prove nothing.
  ASSERT_NE(before.find(R"("rowKey":"r")"), std::string::npos) << before;
  for (const Probe& probe : kProbes) {
    const RawAnswer answer =
        send(probe.method, probe.target, probe.body.empty() ? "null" : probe.body);
    // These checks do not stop the loop, so one run reports every probe that went wrong.
    EXPECT_EQ(answer.status, probe.status) << probe.label << ": " << answer.body;
    EXPECT_EQ(answer.code, probe.code) << probe.label << ": " << answer.body;
    // The quoted s is the key of app2's row, which no probe here is entitled to read.
    EXPECT_EQ(answer.body.find("\"s\""), std::string::npos) << probe.label << " leaked app2's row";
  }
  // Compared once, after all the probes: a difference says that something changed, not which probe
  // did it.
  EXPECT_EQ(holdings(), before);
}

TEST_F(RawProbeTest, WhatIsNotHttpIsRefusedAndClosed) {
  const std::string before = holdings();
  for (const auto& c : kNotHttp) {
    // A new client for each case, since the server is expected to close the connection after its
    // answer.
    RawHttpClient client(server_->port());
    client.write(c.bytes);
    const RawAnswer answer = decode(client.read());
    EXPECT_EQ(answer.status, 400u) << c.label;
    // The whole body is compared, so the message text counts as well as the code.
    EXPECT_EQ(answer.body, R"({"code":10001,"data":null,"message":"malformed HTTP request"})")
        << c.label;
    // Checked only after the answer was read: the client must get its 400 before the connection
    // ends.
    EXPECT_TRUE(client.closedByServer()) << c.label;
  }
  EXPECT_EQ(holdings(), before);
}

// A refusal reads the same whether or not what was asked for exists.
TEST_F(RawProbeTest, AStrangerLearnsNothingFromARefusal) {
  // Comparing complete bodies means that a different message would count as a hint too, even with
  // the same code.
  const std::string forbidden = R"({"code":10006,"data":null,"message":"forbidden"})";
  // Four combinations are tried: a table that exists and one that does not, each with a row key
  // that exists in raw/t and one that does not.
  for (const std::string& target :
       {kRaw + "/rowkeys", std::string("/thirdtable/table/raw/no-such-table/rowkeys")}) {
    for (const char* key : {"r", "no-such-row"}) {
      const std::string body =
          std::string(R"({"owner":"app2","partition":"p","rowKeys":[")") + key + R"("]})";
      EXPECT_EQ(send("POST", target, body).body, forbidden) << target << " " << key;
    }
  }
  // The same holds for listing, creating and deleting tables; the last two name a table that does
  // not exist.
  EXPECT_EQ(send("GET", kTables + "?owner=app2").body, forbidden);
  EXPECT_EQ(send("POST", "/thirdtable/table/raw/no-such-table?owner=app2").body, forbidden);
  EXPECT_EQ(send("DELETE", "/thirdtable/table/raw/no-such-table?owner=app2").body, forbidden);
}

}  // namespace
}  // namespace testing
}  // namespace vela
