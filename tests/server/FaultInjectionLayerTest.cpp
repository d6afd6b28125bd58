// The fault layer of --enable-fault-injection on its own: how a fault rule
// is read, which requests a plan's rules catch, and what each fault puts on
// the wire.
#include <gtest/gtest.h>

#include <memory>

#include "RawHttpClient.h"
#include "app/ServiceRuntime.h"
#include "faults/FaultPlan.h"
#include "faults/FaultRule.h"
#include "protocol/ServiceError.h"

namespace vela {
namespace server {
namespace testing {
namespace {

namespace http = boost::beast::http;
using namespace std::chrono_literals;
using namespace vela::testing;  // the kit's raw client

// Checks fault injection in three steps, from parsing to the wire. Rules are first parsed from
// JSON alone, with their defaults and refusals, then put into a FaultPlan to see which request
// takes which rule and when the plan is full. The last tests start a whole service on an in-memory
// database, post rules to its admin path and compare the answers a raw client receives. There,
// start() has to come before script() and before a client connects, as both need the running
// service's port.
TEST(FaultRuleTest, ReadsEveryMemberOfARule) {
  const FaultRule status = parseFaultRule(
      R"({"fault":"status","method":"PUT","pathPrefix":"/thirdtable/table/","count":3,)"
      R"("status":503,"contentType":"text/plain","body":"busy","delayMs":40})");
  EXPECT_EQ(status.kind, FaultKind::Status);
  EXPECT_EQ(status.method, "PUT");
  EXPECT_EQ(status.pathPrefix, "/thirdtable/table/");
  EXPECT_EQ(status.remaining, 3u);
  EXPECT_EQ(status.status, 503u);
  EXPECT_EQ(status.contentType, "text/plain");
  EXPECT_EQ(status.body, "busy");
  EXPECT_EQ(status.delay, 40ms);

  // Members left out take their defaults: no path prefix, a count of 1 and an interval of 20 ms.
  const FaultRule trickle = parseFaultRule(R"({"fault":"trickle","method":"*","chunkBytes":5})");
  EXPECT_EQ(trickle.kind, FaultKind::Trickle);
  EXPECT_EQ(trickle.method, "") << "\"*\" is any method";
  EXPECT_EQ(trickle.pathPrefix, "");
  EXPECT_EQ(trickle.remaining, 1u);
  EXPECT_EQ(trickle.chunkBytes, 5u);
  EXPECT_EQ(trickle.interval, 20ms);
}

// Compared as a whole with the error's text, so any change to the parser's wording has to be made
// here too.
constexpr char kNoMediaType[] =
    "contentType is not a media type (type/subtype, optional parameters, at most 128 bytes, no "
    "control characters)";

TEST(FaultRuleTest, TakesMediaTypesAndADelayWithoutItsLength) {
  // As JSON texts: a quoted parameter value is escaped.
  for (const char* type : {"text/plain", "application/problem+json", "text/plain; charset=utf-8",
                           R"(text/plain;a=\"b c\";d=e)"}) {
    // The type goes into the JSON as it stands, so the last case, written with \" around b c,
    // reaches the parser as text/plain;a="b c";d=e.
    const std::string rule =
        std::string(R"({"fault":"status","status":200,"contentType":")") + type + "\"}";
    EXPECT_NO_THROW(parseFaultRule(rule)) << type;
  }
  EXPECT_EQ(parseFaultRule(R"({"fault":"delay"})").delay, 0ms) << "delayMs defaults to 0";
}

// Each case pairs a rule with the exact message of its refusal. Numeric cases sit just outside
// their range, such as 60001 for a delay of at most 60000, so a bound that is off by one shows up.
TEST(FaultRuleTest, RefusesRulesItCannotTake) {
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {"[1]", "the body is not a JSON object"},
      {"{}", "missing member fault"},
      {R"({"fault":"explode"})", "fault: unknown \"explode\""},
      // A status fault without its status would answer something made up.
      {R"({"fault":"status"})", "missing member status"},
      // Interim and out-of-range statuses are no answer.
      {R"({"fault":"status","status":101})", "status is not between 200 and 599"},
      {R"({"fault":"status","status":"503"})", "status is not an integer"},
      // A header value must not split the answer's header.
      {R"({"fault":"status","status":200,"contentType":"text/plain\r\nX-Injected: 1"})",
       kNoMediaType},
      // A content type is a media type, or a browser may be handed a page.
      {R"({"fault":"status","status":200,"contentType":"text/html\u0001"})", kNoMediaType},
      {R"({"fault":"status","status":200,"contentType":"\t"})", kNoMediaType},
      {R"({"fault":"status","status":200,"contentType":"html"})", kNoMediaType},
      {R"({"fault":"status","status":200,"contentType":"text/plain, text/html"})", kNoMediaType},
      {R"({"fault":"status","status":200,"contentType":"text/plain; charset"})", kNoMediaType},
      {R"({"fault":"status","status":200,"contentType":"text/plain; q=\"open"})", kNoMediaType},
      // Bounded, so that no script ties the server up for long.
      {R"({"fault":"delay","delayMs":60001})", "delayMs is not between 0 and 60000"},
      {R"({"fault":"trickle","chunkBytes":0})", "chunkBytes is not between 1 and 65536"},
      {R"({"fault":"trickle","intervalMs":-1})", "intervalMs is not between 0 and 10000"},
      {R"({"fault":"close-mid-body","count":0})", "count is not between 1 and 1000000"},
      {R"({"fault":"close-mid-body","method":7})", "method is not a string"},
      // Texts come back in the listing and on the wire: UTF-8 only.
      {R"({"fault":"close-mid-body","pathPrefix":"/a\udc00"})", "pathPrefix is not valid UTF-8"},
      {R"({"fault":"close-mid-body","method":"P\udc80T"})", "method is not valid UTF-8"},
      {R"({"fault":"status","status":200,"body":"\udc01"})", "body is not valid UTF-8"},
      {R"({"fault":"status","status":200,"contentType":"text/\udfff"})",
       "contentType is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    // A rule that is wrongly accepted is recorded as a failure and the loop goes on, so one run
    // reports every such case.
    try {
      parseFaultRule(c.body);
      ADD_FAILURE() << "taken: " << c.body;
    } catch (const ServiceError& error) {
      EXPECT_EQ(error.code(), ResultCode::BadRequest) << c.body;
      // EXPECT_STREQ compares the characters; EXPECT_EQ on two const char* would compare the
      // pointers.
      EXPECT_STREQ(error.what(), c.message) << c.body;
    }
  }
}

// Rules are tried in the order they were added, and each catch uses up one of the rule's count.
// Here rule 1 has two catches, for PUT under the table prefix, and rule 2 has the default of one,
// for any request.
TEST(FaultPlanTest, TheFirstMatchingRuleCatchesUntilItsCountIsSpent) {
  FaultPlan plan;
  ASSERT_EQ(
      plan.add(parseFaultRule(
          R"({"fault":"close-mid-body","method":"PUT","pathPrefix":"/thirdtable/table/","count":2})")),
      1u);
  ASSERT_EQ(plan.add(parseFaultRule(R"({"fault":"reset-after-headers"})")), 2u);

  EXPECT_EQ(plan.take("PUT", "/thirdtable/table/ns/t/data/batch")->id, 1u);
  EXPECT_EQ(plan.take("POST", "/thirdtable/table/ns/t/row/batch")->id, 2u)
      << "another method passes the first rule by; the second catches anything";
  // Rule 1 still has one catch left, but it wants PUT, so nothing is taken.
  EXPECT_FALSE(plan.take("POST", "/thirdtable/table/ns/t/row/batch")) << "the second is spent";
  EXPECT_FALSE(plan.take("PUT", "/thirdtable/namespace/ns")) << "outside the first's prefix";
  // The misses in between cost rule 1 nothing: this is its second and last catch, and the same
  // request then finds no rule.
  EXPECT_EQ(plan.take("PUT", "/thirdtable/table/x")->id, 1u);
  EXPECT_FALSE(plan.take("PUT", "/thirdtable/table/x"));
  // Spent rules leave the listing as well, which the test of the late answer relies on to see that
  // its rule was taken.
  EXPECT_EQ(plan.listJson(), "[]");
}

// The plan is full at kMaxRules rules or kMaxBytes of texts, whichever
// comes first; a removed or spent rule gives its room back.
TEST(FaultPlanTest, HoldsABoundedNumberAndSizeOfRules) {
  // Expects a rule that is valid in itself to be refused by add(), with TooLarge rather than the
  // BadRequest of a rule that cannot be parsed.
  const auto expectFull = [](FaultPlan& plan, const std::string& rule, const char* message) {
    try {
      plan.add(parseFaultRule(rule));
      ADD_FAILURE() << "taken beyond the bound";
    } catch (const ServiceError& error) {
      EXPECT_EQ(error.code(), ResultCode::TooLarge);
      EXPECT_STREQ(error.what(), message);
    }
  };
  FaultPlan plan;
  for (std::size_t i = 0; i < FaultPlan::kMaxRules; ++i) {
    plan.add(parseFaultRule(R"({"fault":"close-mid-body"})"));
  }
  expectFull(plan, R"({"fault":"close-mid-body"})", "the plan already holds 1000 faults");
  plan.clear();
  // Clearing does not restart the ids: the loop used 1 to 1000 and the refused rule used none, so
  // the next is 1001.
  EXPECT_EQ(plan.add(parseFaultRule(R"({"fault":"close-mid-body"})")), 1001u);

  plan.clear();
  // Each body is 1048576 - 64 = 1048512 bytes. Eight of them make 8388096, which is 512 short of 8
  // MiB, so eight fit and a ninth does not.
  const std::string large =
      R"({"fault":"status","status":200,"body":")" + std::string(1024 * 1024 - 64, 'x') + "\"}";
  uint64_t last = 0;
  for (int i = 0; i < 8; ++i) last = plan.add(parseFaultRule(large));
  expectFull(plan, large,
             "the plan's faults would hold more than 8 MiB of texts; clear some first");
  // last is the id of the eighth large rule. Removing it makes room for exactly one more, which
  // gets a higher id, not the freed one.
  ASSERT_TRUE(plan.remove(last));
  EXPECT_GT(plan.add(parseFaultRule(large)), last) << "a removed rule's bytes are free again";
  // The 4096 bytes on top leave room for the JSON around the texts of the eight rules.
  EXPECT_LT(plan.listJson().size(), FaultPlan::kMaxBytes + 4096);
}

// GoogleTest builds a new fixture for each test, so the service, its plan and the rule counter all
// start afresh. Every test calls start() first, since script() and TearDown() use runtime_ without
// checking it.
class FaultLayerTest : public ::testing::Test {
 protected:
  void start(bool faultInjection) {
    RuntimeOptions options;
    options.databasePath = ":memory:";
    options.listen = {"127.0.0.1", 0};
    options.threads = 2;
    options.faultInjection = faultInjection;
    runtime_ = std::make_unique<ServiceRuntime>(options);
    runtime_->start();
  }
  // Runs after a failed ASSERT too, so the service is shut down in any case. One test has already
  // called stop() by then, so stop() must bear being called twice.
  void TearDown() override {
    runtime_->stop();
    runtime_->wait();
  }
  // Posts a rule over a connection of its own, leaving the test's client untouched. A failed
  // ASSERT in here ends only this helper, and the test goes on.
  void script(const std::string& rule) {
    RawHttpClient admin(runtime_->port());
    ASSERT_EQ(admin.send("POST", "/__admin/faults", rule).body(),
              R"({"code":10000,"data":{"id":)" + std::to_string(++rules_) + "}}");
  }

  // Sent as raw bytes by the tests that must not wait for a complete answer, as send() would.
  static constexpr char kExist[] = "GET /thirdtable/namespace/ns/exist HTTP/1.1\r\nHost: localhost\r\n\r\n";
  // 27 bytes long, the Content-Length that the cut answers announce. The data is false because no
  // test here creates the namespace.
  static constexpr char kExistAnswer[] = R"({"code":10000,"data":false})";
  std::unique_ptr<ServiceRuntime> runtime_;
  // Rules posted so far in this test. The plan numbers its rules from 1, so the incremented value
  // is the id the next answer must carry.
  int rules_ = 0;
};

TEST_F(FaultLayerTest, WithoutTheFlagOnlyTheHealthCheckIsThere) {
  start(false);
  RawHttpClient client(runtime_->port());
  EXPECT_EQ(client.send("GET", "/__admin/health").body(),
            R"({"code":10000,"data":{"status":"ok"}})");
  // A known admin path with the wrong method gives 405 and names the method it takes, whereas the
  // fault and stats paths below give 404, as if they did not exist.
  const RawResponse posted = client.send("POST", "/__admin/health");
  EXPECT_EQ(posted.result(), http::status::method_not_allowed);
  EXPECT_EQ(posted[http::field::allow], "GET");
  for (const char* path : {"/__admin/faults", "/__admin/stats"}) {
    const RawResponse reply = client.send("GET", path);
    EXPECT_EQ(reply.result(), http::status::not_found) << path;
    EXPECT_EQ(reply.body(), R"({"code":10001,"data":null,"message":"no such path"})") << path;
  }
}

TEST_F(FaultLayerTest, AStatusFaultAnswersInsteadOfTheService) {
  start(true);
  script(
      R"({"fault":"status","method":"POST","count":1,"status":503,"contentType":"text/plain","body":"busy"})");
  RawHttpClient client(runtime_->port());
  const RawResponse faulted = client.send("POST", "/thirdtable/namespace/ns?owner=app1", "null");
  EXPECT_EQ(faulted.result(), http::status::service_unavailable);
  EXPECT_EQ(faulted[http::field::content_type], "text/plain");
  EXPECT_EQ(faulted.body(), "busy");
  EXPECT_TRUE(faulted.keep_alive());
  // The POST would have created the namespace, so false shows that it never reached the service.
  // Using the same client also shows that the connection outlived the fault.
  EXPECT_EQ(client.send("GET", "/thirdtable/namespace/ns/exist").body(), kExistAnswer)
      << "the faulted request was not carried out";
}

TEST_F(FaultLayerTest, CutAnswersStopWhereTheFaultSays) {
  start(true);
  // Compared byte for byte, so the order of the header fields counts. Content-Length gives the
  // full 27 bytes even though less of the body follows.
  const std::string header =
      "HTTP/1.1 200 OK\r\nServer: velatable-server\r\nContent-Type: application/json\r\n"
      "X-Vela-Result-Code: 10000\r\nX-Content-Type-Options: nosniff\r\n"
      "Content-Security-Policy: default-src 'none'\r\nContent-Length: 27\r\n\r\n";
  // The reset rule sends the header and no body, then breaks the connection off. The other sends
  // 13 of the 27 bytes, {"code":10000, and closes in the normal way, which the client sees as end
  // of file.
  const struct {
    const char* rule;
    std::string bytes;
    boost::beast::error_code ending;
  } cases[] = {
      {R"({"fault":"reset-after-headers"})", header, boost::asio::error::connection_reset},
      {R"({"fault":"close-mid-body"})", header + std::string(kExistAnswer).substr(0, 13),
       boost::asio::error::eof},
  };
  for (const auto& c : cases) {
    // Both rules have the default count of 1 and match any request, so the first is spent before
    // the second is posted and cannot catch its request.
    script(c.rule);
    RawHttpClient client(runtime_->port());
    client.write(kExist);
    boost::beast::error_code ending;
    EXPECT_EQ(client.readUntilClosed(ending), c.bytes) << c.rule;
    // ending is filled in by the read in the statement above, so these two checks must keep their
    // order.
    EXPECT_EQ(ending, c.ending) << c.rule << ": " << ending.message();
  }
}

TEST_F(FaultLayerTest, SlowAnswersArriveWhole) {
  start(true);
  // The 27-byte body alone amounts to nine chunks of 3 bytes, enough to show that the pieces are
  // put together in order.
  for (const char* rule : {R"({"fault":"trickle","chunkBytes":3,"intervalMs":1})",
                           R"({"fault":"delay","delayMs":30})"}) {
    script(rule);
    RawHttpClient client(runtime_->port());
    const RawResponse reply = client.send("GET", "/thirdtable/namespace/ns/exist");
    EXPECT_EQ(reply.body(), kExistAnswer) << rule;
    // The rule was spent on the first request, so this one gets an ordinary answer, over the same
    // connection.
    EXPECT_EQ(client.send("GET", "/thirdtable/namespace/ns/exist").body(), kExistAnswer)
        << rule << ": the connection stays usable";
  }
}

TEST_F(FaultLayerTest, AnAnswerWorkedOutAfterTheStopBeganClosesItsConnection) {
  start(true);
  script(R"({"fault":"delay","delayMs":300})");
  RawHttpClient client(runtime_->port());
  // Only writes: send() would wait for the answer, and stop() has to come while that is still held
  // back for 300 ms.
  client.write(kExist);
  // The rule is taken when the request is served: from then on it is in
  // flight, its answer not yet made.
  RawHttpClient admin(runtime_->port());
  // The listing turns empty once the rule, with its count of 1, is taken. The deadline keeps the
  // loop from running forever if that does not happen.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (admin.send("GET", "/__admin/faults").body() != R"({"code":10000,"data":[]})" &&
         std::chrono::steady_clock::now() < deadline) {
  }
  runtime_->stop();
  const std::optional<RawResponse> reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body(), kExistAnswer);
  // The answer still arrives whole, but tells the client not to send another request on this
  // connection.
  EXPECT_FALSE(reply->keep_alive());
}

TEST_F(FaultLayerTest, AdminRequestsAreNeitherFaultedNorCounted) {
  start(true);
  // The rule matches any method and path, so an admin request would lose its body to it if it were
  // not exempt. Its remaining count is still 5 after the health check and the listing.
  script(R"({"fault":"reset-after-headers","count":5})");
  RawHttpClient client(runtime_->port());
  EXPECT_EQ(client.send("GET", "/__admin/health").body(),
            R"({"code":10000,"data":{"status":"ok"}})");
  EXPECT_EQ(client.send("GET", "/__admin/faults").body(),
            R"({"code":10000,"data":[{"id":1,"fault":"reset-after-headers","method":"*",)"
            R"("pathPrefix":"","remaining":5,"delayMs":0}]})");
  // Clears the rule, as the POST that follows would otherwise be cut off.
  EXPECT_EQ(client.send("DELETE", "/__admin/faults").body(), R"({"code":10000,"data":null})");
  // An empty object is refused with code 10001 but HTTP status 200, and the statistics group
  // answers by both. It is the only request counted, although several admin requests, one of them
  // refused with 405, went over the same connection.
  const RawResponse refused = client.send("POST", "/thirdtable/table/ns/t/row/batch", "{}");
  EXPECT_EQ(client.send("PUT", "/__admin/stats").result(), http::status::method_not_allowed);
  EXPECT_EQ(client.send("GET", "/__admin/stats").body(),
            R"({"code":10000,"data":{"requests":1,"faultsApplied":0,"answers":[)"
            R"({"method":"POST","status":200,"code":10001,"count":1}]}})");
  EXPECT_EQ(client.send("DELETE", "/__admin/stats").body(), R"({"code":10000,"data":null})");
  EXPECT_EQ(client.send("GET", "/__admin/stats").body(),
            R"({"code":10000,"data":{"requests":0,"faultsApplied":0,"answers":[]}})");
  EXPECT_EQ(client.send("GET", "/__admin/nothing").result(), http::status::not_found);
}

}  // namespace
}  // namespace testing
}  // namespace server
}  // namespace vela
