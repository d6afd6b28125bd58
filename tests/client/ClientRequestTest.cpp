// What each call of vela::Client puts on the wire, and what it logs: the
// same paths, owner placement, encoding and log lines as the thirteen
// operations, with the client's own owner and credential.
#include <gtest/gtest.h>

#include <functional>

#include "ClientFixture.h"
#include "vela/TableStore.h"
#include "vela/host/ConfigManager.h"

namespace vela {
namespace testing {
namespace {

using Kind = LogRecord::Kind;

// One call with the exact request it must send and the answer it gets. The text members point at
// string literals, so the table can be returned by value. A body of "null" is what calls without
// arguments in the body send.
struct CallCase {
  const char* name;
  std::function<bool(const Client&)> call;
  const char* method;
  const char* target;
  const char* body;
  const char* answer;
};

// The owner used with this table is "app/1": in a query it must appear as app%2F1, in a JSON body
// unchanged. Names with a space, a slash or braces check the same escaping in path segments. Each
// answer has the data shape its call decodes, since ok() would otherwise be false.
std::vector<CallCase> calls() {
  const std::string ns = "sales";
  return {
      {"createNamespace", [](const Client& c) { return c.createNamespace("sa les").ok(); }, "POST",
       "/thirdtable/namespace/sa%20les?owner=app%2F1", "null", R"({"code":10000,"data":null})"},
      {"namespaceExists", [](const Client& c) { return c.namespaceExists("sales").ok(); }, "GET",
       "/thirdtable/namespace/sales/exist", "null", R"({"code":10000,"data":true})"},
      {"listNamespaces", [](const Client& c) { return c.listNamespaces().ok(); }, "GET",
       "/thirdtable/tools/namespaces?owner=app%2F1", "null",
       R"({"code":10000,"data":{"namespaces":[]}})"},
      {"tableExists", [](const Client& c) { return c.tableExists("sales", "a/b").ok(); }, "GET",
       "/thirdtable/namespace/sales/table/a%2Fb", "null", R"({"code":10000,"data":false})"},
      {"deleteTable", [](const Client& c) { return c.deleteTable("sales", "{table}").ok(); },
       "DELETE", "/thirdtable/table/sales/%7Btable%7D?owner=app%2F1", "null",
       R"({"code":10000,"data":null})"},
      {"listPartitions", [](const Client& c) { return c.listPartitions("sales", "t").ok(); }, "GET",
       "/thirdtable/tools/table/sales/t/partitions?owner=app%2F1", "null",
       R"({"code":10000,"data":{"partitions":[]}})"},
      {"partitionPage",
       [](const Client& c) {
         // The values become after, prefix and limit, in that order, each escaped: "b/1" turns
         // into b%2F1 and "b " into b%20. In the next case the empty after and prefix are left
         // out, while the default limit of 1000 is still sent.
         return c.partitionPage("sales", "t", PartitionQuery{"b/1", "b ", 20}).ok();
       },
       "GET", "/thirdtable/tools/table/sales/t/partitions?owner=app%2F1&after=b%2F1&prefix=b%20&limit=20",
       "null", R"({"code":10000,"data":{"partitions":[],"more":false}})"},
      {"partitionPage from the first",
       [](const Client& c) { return c.partitionPage("sales", "t", PartitionQuery{}).ok(); }, "GET",
       "/thirdtable/tools/table/sales/t/partitions?owner=app%2F1&limit=1000", "null",
       R"({"code":10000,"data":{"partitions":[],"more":false}})"},
      {"addRows",
       [](const Client& c) {
         // The closing 7 is sent as schemaVersion. The empty etag is sent too, without the force
         // member that "*" brings in the next case.
         return c.addRows("s", "t", {Record{"p", "r", "", {{"x", 0.1}}}}, 7).ok();
       },
       "POST", "/thirdtable/table/s/t/row/batch",
       R"({"owner":"app/1","rows":[{"partition":"p","rowKey":"r","etag":"","fields":[{"name":"x","type":2,"value":"0.1"}]}],"schemaVersion":7})",
       R"({"code":10000,"data":null})"},
      {"updateRows",
       [](const Client& c) {
         // The owner goes into both the query and the body here, and the rows travel under
         // "condition", not "rows" as in addRows.
         return c.updateRows("s", "t", {Record{"p", "r", "*", {}}}).ok();
       },
       "PUT", "/thirdtable/table/s/t/data/batch?owner=app%2F1",
       R"({"condition":[{"partition":"p","rowKey":"r","etag":"*","force":1,"fields":[]}],"owner":"app/1"})",
       R"({"code":10000,"data":null})"},
      {"deleteRows",
       [](const Client& c) {
         // This DELETE has a body, and the owner is in it instead of in the query.
         return c.deleteRows("s", "t", "p", {"a", "b"}).ok();
       },
       "DELETE", "/thirdtable/table/s/t/row",
       R"({"owner":"app/1","partition":"p","rowKeys":["a","b"]})", R"({"code":10000,"data":null})"},
      {"getRow", [](const Client& c) { return c.getRow("s", "t", "p", "r").ok(); }, "POST",
       "/thirdtable/table/s/t/rowkeys", R"({"owner":"app/1","partition":"p","rowKeys":["r"]})",
       R"({"code":10000,"data":{"rows":[]}})"},
      {"scanPage",
       [](const Client& c) {
         // A scan with a partition goes to the table's data path. The next case, Scan{}, goes to
         // the tools scan path and leaves the partition member out. Page and pageSize are sent
         // even when 0, but the two counting calls omit them.
         Scan scan{"p", {MustPassAll, {{"age", GreaterOrEqual, int64_t{30}}}}, 2, 50};
         return c.scanPage("s", "t", scan).ok();
       },
       "POST", "/thirdtable/table/s/t/data",
       R"({"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[{"compareOp":"GREATER_OR_EQUAL","field":{"name":"age","type":1,"value":"30"}}]},"owner":"app/1","page":2,"pageSize":50,"partition":"p"})",
       R"({"code":10000,"data":{"hasMore":false,"rows":[]}})"},
      {"scanTable", [](const Client& c) { return c.scanPage("s", "t", Scan{}).ok(); }, "POST",
       "/thirdtable/tools/table/s/t/scan",
       R"({"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]},"owner":"app/1","page":0,"pageSize":0})",
       R"({"code":10000,"data":{"hasMore":false,"rows":[]}})"},
      {"countRows", [](const Client& c) { return c.countRows("s", "t", Scan{"q"}).ok(); }, "POST",
       "/thirdtable/tools/table/s/t/count",
       R"({"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]},"owner":"app/1","partition":"q"})",
       R"({"code":10000,"data":{"rows":3}})"},
      {"rowCount", [](const Client& c) { return c.rowCount("s", "t", Scan{}).ok(); }, "POST",
       "/thirdtable/tools/table/s/t/count",
       R"({"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]},"owner":"app/1"})",
       R"({"code":10000,"data":{"rows":3,"atLeast":true}})"},
  };
}

class ClientRequestTest : public ClientFixture {};

TEST_F(ClientRequestTest, EachCallSendsItsMethodTargetAndBodyAndLogsTheExchange) {
  // The fixture's client_ has the owner "app1", which would not show whether a slash is escaped.
  const Client client(optionsFor("app/1"));
  for (const CallCase& c : calls()) {
    // Leaves only this call's lines in the log, so the comparison below can be exact.
    logger_->clear();
    // Recorded requests add up over the loop, so this call's request is the one after this count.
    const size_t before = service_.requests().size();
    service_.script(ScriptedAnswer::json(c.answer));

    EXPECT_TRUE(c.call(client)) << c.name;

    const std::vector<RecordedRequest> requests = service_.requests();
    // Exactly one more request also shows that the call was not retried.
    ASSERT_EQ(requests.size(), before + 1) << c.name;
    const RecordedRequest& request = requests.back();
    EXPECT_EQ(request.method, c.method) << c.name;
    EXPECT_EQ(request.target, c.target) << c.name;
    EXPECT_EQ(request.body, c.body) << c.name;
    EXPECT_EQ(request.header("Authorization"), "") << c.name;
    // Comparing the whole list proves the order, request before response, and that nothing else is
    // logged.
    EXPECT_EQ(logger_->lines(),
              (std::vector<std::string>{
                  describe(Kind::Log, expectedRequestLine(c.method, c.target)),
                  describe(Kind::Log, expectedResponseLine(c.method, c.target, 200)),
              }))
        << c.name;
  }
  // The client asks the host's application object for nothing.
  EXPECT_EQ(application_->ownerCalls(), 0);
}

TEST_F(ClientRequestTest, TheCredentialTravelsAsABearerHeaderAndIsNeverLogged) {
  ClientOptions options = optionsFor("app1");
  options.credential = "k1.s3cr3t";
  const Client client(options);
  // The host's credential is the thirteen operations'; a client uses its own.
  VelaConfigManager::getInstance().setCredential("host-key");

  // The four calls run in this order because the requests are checked by index below. No answer is
  // scripted, so they rely on the service's default answer being a success.
  ASSERT_TRUE(client.createNamespace("sales"));
  ASSERT_TRUE(client_.createNamespace("sales"));
  ASSERT_TRUE(HttpClient::TableStore::createNamespace(u"sales"));
  // Shows that an empty credential sends no header, and leaves the shared configuration object
  // without one for the tests that follow.
  VelaConfigManager::getInstance().setCredential("");
  ASSERT_TRUE(HttpClient::TableStore::createNamespace(u"sales"));

  const std::vector<RecordedRequest> requests = service_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer k1.s3cr3t");
  EXPECT_EQ(requests[1].header("Authorization"), "");
  EXPECT_EQ(requests[2].header("Authorization"), "Bearer host-key");
  EXPECT_EQ(requests[3].header("Authorization"), "");
  // Looks for the part after the dot, so a line with only that part would be caught as well as one
  // with the whole credential.
  for (const std::string& line : logger_->lines()) {
    EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    EXPECT_EQ(line.find("host-key"), std::string::npos) << line;
  }
}

// A tool that shows its traffic sees each attempt whole, bodies included,
// and never the credential.
TEST_F(ClientRequestTest, TheTraceSeesEveryAttemptWithItsBodies) {
  // The trace callback holds a reference to this vector, so it has to be declared before the
  // clients that call it and outlive them.
  std::vector<ExchangeTrace> seen;
  ClientOptions options = optionsFor("app1");
  options.credential = "k1.s3cr3t";
  options.trace = [&seen](const ExchangeTrace& exchange) { seen.push_back(exchange); };
  const Client client(options);
  // getRows is sent as a POST but counts as a read, so the 503 leads to a second attempt and a
  // second trace entry.
  service_.script(ScriptedAnswer::withContentType(503, "text/plain", "busy"));
  service_.script(ScriptedAnswer::json(R"({"code":10000,"data":{"rows":[]}})"));

  ASSERT_TRUE(client.getRows("s", "t", "p", {"r"}));

  ASSERT_EQ(seen.size(), 2u);
  const std::string url = baseAddress() + "/thirdtable/table/s/t/rowkeys";
  // The retry must repeat method, address and body unchanged.
  for (const ExchangeTrace& exchange : seen) {
    EXPECT_EQ(exchange.method, "POST");
    EXPECT_EQ(exchange.url, url);
    EXPECT_EQ(exchange.requestBody, R"({"owner":"app1","partition":"p","rowKeys":["r"]})");
  }
  EXPECT_EQ(seen[0].status, 503);
  EXPECT_EQ(seen[0].answerBody, "busy");
  EXPECT_EQ(seen[1].status, 200);
  EXPECT_EQ(seen[1].answerBody, R"({"code":10000,"data":{"rows":[]}})");

  // Nothing is expected to listen on port 1, so no HTTP answer exists: the trace shows status 0
  // and a failure text instead.
  options.baseAddress = "http://127.0.0.1:1";
  seen.clear();
  EXPECT_FALSE(Client(options).listNamespaces());
  // Only the first entry is checked, because a failed read may be tried more than once.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].status, 0);
  EXPECT_NE(seen[0].failure, "");
}

// The calls alternate on one thread, so an owner kept in state shared by the clients would show up
// in the other one's request.
TEST_F(ClientRequestTest, TwoClientsOfDifferentOwnersOnOneThreadEachSendTheirOwn) {
  const Client alice(optionsFor("alice"));
  const Client bob(optionsFor("bob"));
  // listTables needs an array as data, so its two answers are scripted; the deletions take the
  // service's default answer.
  service_.script(ScriptedAnswer::json(R"({"code":10000,"data":[]})"));
  service_.script(ScriptedAnswer::json(R"({"code":10000,"data":[]})"));
  ASSERT_TRUE(alice.listTables("n"));
  ASSERT_TRUE(bob.listTables("n"));
  ASSERT_TRUE(alice.deleteRows("n", "t", "p", {"r"}));
  ASSERT_TRUE(bob.deleteRows("n", "t", "p", {"r"}));

  const std::vector<RecordedRequest> requests = service_.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The owner is checked in both of its places, the query of listTables and the body of
  // deleteRows.
  EXPECT_EQ(requests[0].target, "/thirdtable/namespace/n/tables?owner=alice");
  EXPECT_EQ(requests[1].target, "/thirdtable/namespace/n/tables?owner=bob");
  EXPECT_EQ(requests[2].body, R"({"owner":"alice","partition":"p","rowKeys":["r"]})");
  EXPECT_EQ(requests[3].body, R"({"owner":"bob","partition":"p","rowKeys":["r"]})");
}

// A client is quiet unless asked: a program's standard error is its own.
// Asked for errors, it logs the failures only, and for everything, each
// request and answer too.
TEST_F(ClientRequestTest, AClientLogsOnlyWhatItsOptionsAskFor) {
  const std::string refused = R"({"code":10003,"data":null,"message":"no"})";
  const struct {
    const char* name;
    std::optional<ClientLog> log;  // nullopt: the default options
    std::vector<Kind> forASuccess;
    std::vector<Kind> forARefusal;
  } cases[] = {
      {"default", std::nullopt, {}, {}},
      {"off", ClientLog::Off, {}, {}},
      {"errors", ClientLog::Errors, {}, {Kind::LogError}},
      {"everything", ClientLog::Everything, {Kind::Log, Kind::Log},
       {Kind::Log, Kind::LogError, Kind::Log}},
  };
  for (const auto& c : cases) {
    ClientOptions options;
    options.baseAddress = baseAddress();
    options.owner = "app1";
    if (c.log) options.log = *c.log;
    const Client client(options);
    logger_->clear();
    service_.script(ScriptedAnswer::json(R"({"code":10000,"data":null})"));
    ASSERT_TRUE(client.createNamespace("s")) << c.name;
    EXPECT_EQ(logger_->kinds(), c.forASuccess) << c.name;
    logger_->clear();
    service_.script(ScriptedAnswer::withContentType(404, "application/json", refused));
    ASSERT_FALSE(client.createNamespace("s")) << c.name;
    EXPECT_EQ(logger_->kinds(), c.forARefusal) << c.name;
  }
}

// The service's result code in the response line tells a refusal from a
// success in the default log; the legacy operations log it too.
TEST_F(ClientRequestTest, TheResponseLineOfAStatus200AnswerShowsTheResultCodeHeader) {
  ScriptedAnswer refusal = ScriptedAnswer::json(R"({"code":10004,"data":null,"message":"no"})");
  // The log line below shows an empty body, so the code it prints comes from this header and not
  // from the JSON.
  refusal.headers = {{"X-Vela-Result-Code", "10004"}};
  // Scripted twice, once for each of the two deletions; each is a write and takes a single answer.
  service_.script(refusal);
  service_.script(refusal);

  EXPECT_FALSE(client_.deleteTable("s", "t"));
  EXPECT_FALSE(HttpClient::TableStore::deleteTable(u"s", u"t"));

  const std::vector<std::string> lines = logger_->lines();
  // Each call logs a request line and then a response line, so the responses are at 1 and 3.
  ASSERT_EQ(lines.size(), 4u);
  const std::string expected =
      R"(Log [VELASDK]{"body":"","code":10004,"method":"DELETE","status":200,"url":")" +
      baseAddress() + R"(/thirdtable/table/s/t?owner=app1"})";
  // Both calls must log the same text, including owner=app1, although the second one is given no
  // client or owner here.
  EXPECT_EQ(lines[1], expected);
  EXPECT_EQ(lines[3], expected);
}

}  // namespace
}  // namespace testing
}  // namespace vela
