// Every way a call of vela::Client fails, and what its error says: the kind,
// the service's code and message, the HTTP status, the attempts made.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "ClientFixture.h"

namespace vela {
namespace testing {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so scripts, recorded requests and log lines do
// not carry over from one to the next.
class ClientErrorTest : public ClientFixture {};

// Escapes double quotes only, which is enough for the messages below: "t" becomes \"t\". A message
// with a backslash or a control character would need more to stay valid JSON.
std::string jsonEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
  return escaped;
}

// Each code of docs/protocol.md, under the status the service sends it with.
TEST_F(ClientErrorTest, EachRefusalKeepsItsCodeMessageAndStatus) {
  // The rows with status 401, 404, 413, 429 and 500 must still come out as Refused, not
  // HttpStatus: a result code in the body outranks the HTTP status. BadRequest appears under both
  // 200 and 404 for the same reason.
  const struct {
    int status;
    ResultCode code;
    const char* message;
    const char* name;
  } cases[] = {
      {200, ResultCode::BadRequest, "owner is empty", "bad request"},
      {200, ResultCode::NamespaceNotFound, "\"nope\"", "namespace not found"},
      {200, ResultCode::NamespaceExists, "\"demo\"", "namespace exists"},
      {200, ResultCode::TableNotFound, "\"t\"", "table not found"},
      {200, ResultCode::TableExists, "\"t\"", "table exists"},
      {200, ResultCode::Forbidden, "sales belongs to another owner", "forbidden"},
      {200, ResultCode::RowExists, "row \"p\"/\"r\" exists", "row exists"},
      {200, ResultCode::RowNotFound, "row \"p\"/\"r\"", "row not found"},
      {200, ResultCode::EntityTagMismatch, "entity tag \"\" is not the stored one",
       "entity tag mismatch"},
      {200, ResultCode::NamespaceNotEmpty, "\"demo\" still holds tables", "namespace not empty"},
      {413, ResultCode::TooLarge, "the body is over 8 MiB", "too large"},
      {500, ResultCode::InternalError, "disk I/O error", "internal error"},
      {401, ResultCode::Unauthorized, "the key is revoked", "unauthorized"},
      {429, ResultCode::TooManyAttempts, "too many failed key attempts from this address",
       "too many attempts"},
      {404, ResultCode::BadRequest, "no such path", "bad request"},
  };
  for (const auto& c : cases) {
    const int64_t code = static_cast<int64_t>(c.code);
    service_.script(ScriptedAnswer::json(R"({"code":)" + std::to_string(code) +
                                             R"(,"data":null,"message":")" +
                                             jsonEscaped(c.message) + "\"}",
                                         c.status));
    // A write: never sent twice, so one scripted answer is the whole call.
    const Status result = client_.createTable("demo", "t");
    // ASSERT ends the test here, so error() is not read from a call that succeeded.
    ASSERT_FALSE(result) << c.name;
    const Error& error = result.error();
    EXPECT_EQ(error.kind, ErrorKind::Refused) << c.name;
    EXPECT_TRUE(error.is(c.code)) << c.name;
    EXPECT_EQ(error.httpStatus, c.status) << c.name;
    EXPECT_EQ(error.attempts, 1) << c.name;
    EXPECT_STREQ(resultCodeName(code), c.name);
    // For example, code 10004 with the message "t" in quotes reads: table not found (code 10004):
    // "t".
    EXPECT_EQ(error.describe(),
              std::string(c.name) + " (code " + std::to_string(code) + "): " + c.message);
  }
}

TEST_F(ClientErrorTest, EachOtherKindOfFailure) {
  // One attempt each, so that one scripted answer is the whole call.
  ClientOptions single = optionsFor("app1");
  single.readAttempts = 1;
  const Client once(single);
  // cpprestsdk sends a request again when a kept-alive connection was closed
  // under it: a cut answer needs a client of its own.
  const Client cutOff(single);
  // Set only after once and cutOff are built, so that just this client is impatient. The trickled
  // answer below, paced at 100 ms, is meant to outlast these 300 ms.
  single.timeout = 300ms;
  const Client impatient(single);
  ClientOptions nowhere = optionsFor("app1");
  // With nothing listening on the port the connection itself fails, so reachedService must be
  // false, unlike in the "broken off" case.
  nowhere.baseAddress = "http://127.0.0.1:" + std::to_string(unusedLocalPort());
  const Client unreachable(nowhere);
  ClientOptions malformed = optionsFor("app1");
  // The space makes this no valid URI. Constructing the client must not fail; the first call
  // reports InvalidArgument instead.
  malformed.baseAddress = "127.0.0.1:8765 x";
  const Client noUri(malformed);

  // Cases that cannot reach the service hold no answer, since an unused script would be served to
  // a later case. The status is 0 wherever no complete answer arrived.
  const struct {
    const char* name;
    std::optional<ScriptedAnswer> answer;
    const Client& client;
    ErrorKind kind;
    int httpStatus;
    // Compared only for Transport and Timeout; in the other rows the value has no effect.
    bool reachedService;
  } cases[] = {
      {"HTTP status", ScriptedAnswer::withContentType(502, "text/html", "<html>Bad Gateway</html>"),
       once, ErrorKind::HttpStatus, 502, false},
      {"not JSON", ScriptedAnswer::withContentType(200, "text/plain", "ok"), once,
       ErrorKind::BadAnswer, 200, false},
      {"wrong data", ScriptedAnswer::json(R"({"code":10000,"data":"yes"})"), once,
       ErrorKind::BadAnswer, 200, false},
      {"broken off", ScriptedAnswer::closeWithoutAnswer(), cutOff, ErrorKind::Transport, 0, true},
      {"time-out", ScriptedAnswer::trickle(R"({"code":10000,"data":true})", 100ms), impatient,
       ErrorKind::Timeout, 0, true},
      {"unreachable", std::nullopt, unreachable, ErrorKind::Transport, 0, false},
      {"no URI", std::nullopt, noUri, ErrorKind::InvalidArgument, 0, false},
  };
  for (const auto& c : cases) {
    // The service keeps the requests of earlier cases, so arrival is judged against this count.
    const size_t before = service_.requests().size();
    if (c.answer) service_.script(*c.answer);
    const Result<bool> result = c.client.namespaceExists("sales");
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().describe();
    EXPECT_EQ(result.error().httpStatus, c.httpStatus) << c.name;
    if (c.kind == ErrorKind::Transport || c.kind == ErrorKind::Timeout) {
      EXPECT_EQ(result.error().reachedService, c.reachedService) << c.name;
    }
    EXPECT_FALSE(result.error().message.empty()) << c.name;
    // Waits up to 2 s for the request to be recorded, so that it is not missing from the count the
    // next case starts with.
    if (c.answer) {
      EXPECT_TRUE(service_.waitForRequests(before + 1, 2s)) << c.name;
    }
  }
}

TEST_F(ClientErrorTest, InvalidTextsAreRefusedBeforeAnythingIsSent) {
  // The byte 0xFF occurs nowhere in valid UTF-8.
  const std::string bad = "\xFF";
  ClientOptions badOwner = optionsFor(bad);
  // Places the bad text in turn as namespace, table, second row key, field value, partition and
  // owner. Calls with other result types are carried over through their error, so that one loop
  // can check them all.
  const Result<bool> results[] = {
      client_.namespaceExists(bad),
      client_.tableExists("ok", bad),
      Result<bool>(client_.deleteRows("s", "t", "p", {"ok", bad}).error()),
      Result<bool>(client_.addRows("s", "t", {Record{"p", "r", "", {{"f", bad}}}}).error()),
      Result<bool>(client_.countRows("s", "t", Scan{bad}).error()),
      Client(badOwner).namespaceExists("ok"),
  };
  for (const Result<bool>& result : results) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidArgument) << result.error().message;
    // Zero attempts means the check ran before the first send, which the empty request list and
    // log below confirm.
    EXPECT_EQ(result.error().attempts, 0);
  }
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_TRUE(logger_->lines().empty());
}

TEST_F(ClientErrorTest, ReadsAndWritesAreRetriedWithinTheirBoundsCreateKeyNever) {
  const ScriptedAnswer busy = ScriptedAnswer::withContentType(503, "text/plain", "busy");
  service_.setDefaultAnswer(busy);

  // Three attempts, then the last answer's error with the count.
  const Result<bool> read = client_.namespaceExists("s");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::HttpStatus);
  EXPECT_EQ(read.error().attempts, 3);
  EXPECT_EQ(service_.requests().size(), 3u);

  // A write under its request identity: the same identity on every attempt,
  // a fresh one for the next call.
  const Status write = client_.createNamespace("s");
  EXPECT_EQ(write.error().attempts, 3);
  EXPECT_EQ(write.error().httpStatus, 503);
  ASSERT_EQ(service_.requests().size(), 6u);
  const std::string identity = service_.requests()[3].header("Idempotency-Key");
  EXPECT_EQ(identity.size(), 35u) << identity;
  EXPECT_EQ(service_.requests()[4].header("Idempotency-Key"), identity);
  EXPECT_EQ(service_.requests()[5].header("Idempotency-Key"), identity);
  ASSERT_FALSE(client_.createNamespace("s"));
  ASSERT_EQ(service_.requests().size(), 9u);
  EXPECT_NE(service_.requests()[6].header("Idempotency-Key"), identity);
  // Reads carry none. The key writes go once: the key endpoints keep no
  // identities, and a repeat would make a second key or answer "no such key"
  // for a revoke that was applied.
  EXPECT_EQ(service_.requests()[0].header("Idempotency-Key"), "");
  EXPECT_EQ(client_.createKey(KeyRequest{}).error().attempts, 1);
  EXPECT_EQ(client_.revokeKey("k").error().attempts, 1);
  EXPECT_EQ(service_.requests().size(), 11u);

  // A retry that would pass the time budget is not made.
  ClientOptions hurried = optionsFor("app1");
  hurried.readAttempts = 10;
  hurried.readRetryBudget = 140ms;  // pauses of 50-100 and 100-200 ms: only the first fits
  EXPECT_EQ(Client(hurried).namespaceExists("s").error().attempts, 2);

  // A retry late in the bound gets only what is left of it, not a whole time-out.
  ClientOptions bounded = optionsFor("app1");
  bounded.timeout = 1000ms;
  bounded.readRetryBudget = 1300ms;
  service_.setDefaultAnswer(ScriptedAnswer::trickle(R"({"code":10000,"data":true})", 100ms));
  const auto began = std::chrono::steady_clock::now();
  const Result<bool> late = Client(bounded).namespaceExists("s");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, ErrorKind::Timeout);
  EXPECT_EQ(late.error().attempts, 2);
  EXPECT_LT(took.count(), (bounded.readRetryBudget + 400ms).count());
  service_.setDefaultAnswer(busy);

  // A retry that gets an answer succeeds.
  service_.script(busy);
  service_.script(ScriptedAnswer::closeWithoutAnswer());
  service_.script(ScriptedAnswer::json(R"({"code":10000,"data":true})"));
  const Result<bool> recovered = client_.namespaceExists("s");
  ASSERT_TRUE(recovered) << recovered.error().describe();
  EXPECT_TRUE(*recovered);
}

// What the host needs to decide when to come back: the status, the code and
// the answer's Retry-After, kept through the client's own retries.
TEST_F(ClientErrorTest, RetryAfterAndTheStatusReachTheHost) {
  const struct {
    int status;
    int64_t code;
    const char* retryAfter;
    int expected;
  } cases[] = {
      {503, 10016, "1", 1},
      {429, 10014, "6", 6},
      {503, 10016, "Wed, 21 Oct 2015 07:28:00 GMT", 0},  // a date is not read
  };
  ClientOptions single = optionsFor("app1");
  single.readAttempts = 1;
  const Client once(single);
  for (const auto& c : cases) {
    ScriptedAnswer answer = ScriptedAnswer::json(
        R"({"code":)" + std::to_string(c.code) + R"(,"data":null,"message":"away"})", c.status);
    answer.headers.emplace_back("Retry-After", c.retryAfter);
    service_.script(answer);
    const Status made = once.createTable("s", "t");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().httpStatus, c.status) << c.retryAfter;
    EXPECT_EQ(made.error().code, c.code) << c.retryAfter;
    EXPECT_EQ(made.error().retryAfterSeconds, c.expected) << c.retryAfter;
  }
  // Retried after a 503, the write waits as long as asked, then succeeds.
  ScriptedAnswer away = ScriptedAnswer::json(R"({"code":10016,"data":null,"message":"away"})", 503);
  away.headers.emplace_back("Retry-After", "1");
  service_.script(away);
  service_.script(ScriptedAnswer::json(R"({"code":10000,"data":null})"));
  const auto began = std::chrono::steady_clock::now();
  const Status again = client_.createTable("s", "t");
  ASSERT_TRUE(again) << again.error().describe();
  EXPECT_GE(std::chrono::steady_clock::now() - began, 1s);
}

TEST_F(ClientErrorTest, ARangeStopsOnHasMoreNotOnAShortPage) {
  service_.script(ScriptedAnswer::json(pageAnswer({"a"}, true, 0)));  // short, more follow
  service_.script(ScriptedAnswer::json(pageAnswer({"b", "c"}, true, 1)));
  service_.script(ScriptedAnswer::json(pageAnswer({"d", "e"}, false, 2)));  // full, the last
  RowRange rows = client_.rows("s", "t", Scan{"p", {}, 0, 2});
  std::string keys;
  for (const Record& row : rows) keys += row.rowKey;
  EXPECT_EQ(keys, "abcde");
  EXPECT_TRUE(rows.ok());
  EXPECT_EQ(rows.pages(), 3);
  ASSERT_EQ(service_.requests().size(), 3u);
  // Each page after the first continues after the last row of the one before.
  EXPECT_NE(service_.requests()[1].body.find(R"("after":{"partition":"p","rowKey":"a"})"),
            std::string::npos);
  EXPECT_NE(service_.requests()[2].body.find(R"("after":{"partition":"p","rowKey":"c"})"),
            std::string::npos);
  EXPECT_NE(service_.requests()[2].body.find(R"("page":0)"), std::string::npos);
}

TEST_F(ClientErrorTest, ARangeSurfacesTheErrorThatEndsIt) {
  service_.script(ScriptedAnswer::json(pageAnswer({"a", "b"}, true)));
  service_.script(ScriptedAnswer::json(R"({"code":10004,"data":null,"message":"gone"})"));
  RowRange rows = client_.rows("s", "t", Scan{"p"});
  // Adds up key lengths; with one-letter keys the sum equals the number of rows, and both rows of
  // the good page are still delivered.
  size_t seen = 0;
  for (const Record& row : rows) seen += row.rowKey.size();
  EXPECT_EQ(seen, 2u);
  ASSERT_FALSE(rows.ok());
  EXPECT_TRUE(rows.error().is(ResultCode::TableNotFound));
  EXPECT_EQ(rows.error().message, "gone");
}

TEST_F(ClientErrorTest, ARangeOverAServiceThatIgnoresItsContinuationEnds) {
  // Every page is the first and says more follow.
  service_.setDefaultAnswer(ScriptedAnswer::json(pageAnswer({"a", "b"}, true)));
  RowRange rows = client_.rows("s", "t", Scan{"p"});
  size_t seen = 0;
  for (const Record& row : rows) seen += !row.rowKey.empty();
  EXPECT_EQ(seen, 2u);
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().kind, ErrorKind::BadAnswer);
  EXPECT_EQ(rows.pages(), 2);

  service_.setDefaultAnswer(ScriptedAnswer::json(pageAnswer({}, true)));
  RowRange empty = client_.rows("s", "t", Scan{"p"});
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_EQ(empty.error().kind, ErrorKind::BadAnswer);
}

TEST(ResultAccess, TheValueOfAnErrorThrowsWithTheErrorsWordsNeverReadsNothing) {
  Error refused;
  refused.kind = ErrorKind::Refused;
  refused.code = static_cast<int64_t>(ResultCode::TableNotFound);
  refused.message = "table not found: \"t\"";
  const Result<std::vector<std::string>> failed = refused;
  const std::string expected = "the value of a result that holds an error: " + refused.describe();
  const auto throwsWith = [&](const std::function<void()>& read, const char* what) {
    try {
      read();
      ADD_FAILURE() << what << " read a value that is not there";
    } catch (const BadResultAccess& error) {
      EXPECT_EQ(error.what(), expected) << what;
    }
  };
  throwsWith([&] { (void)failed.value(); }, "value()");
  throwsWith([&] { (void)*failed; }, "operator*");
  throwsWith([&] { (void)failed->size(); }, "operator->");
  throwsWith([&] { (void)Result<std::vector<std::string>>(refused).value(); }, "value() &&");

  const Result<bool> held = true;
  EXPECT_THROW((void)held.error(), BadResultAccess);
  EXPECT_TRUE(*held);
}

}  // namespace
}  // namespace testing
}  // namespace vela
