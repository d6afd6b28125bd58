// The budget of answer bytes held at once, all connections together: a
// client that asks for a large answer and does not read it holds its share
// until it is written; a read that finds no room for the largest answer
// waits a bounded time, then is answered 503; writes are not held back.
#include <gtest/gtest.h>

#include <memory>

#include "RawHttpClient.h"
#include "app/ServiceRuntime.h"

namespace vela {
namespace server {
namespace testing {
namespace {

using namespace vela::testing;  // the kit's raw client
using namespace std::chrono_literals;
namespace http = boost::beast::http;

constexpr std::size_t kMiB = 1024 * 1024;

std::string getRowRequest(int copies) {
  std::string keys;
  for (int i = 0; i < copies; ++i) keys += std::string(i ? "," : "") + "\"r\"";
  const std::string body = R"({"owner":"app1","partition":"p","rowKeys":[)" + keys + "]}";
  return "POST /thirdtable/table/ns/t/rowkeys HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(AnswerBudgetTest, AnUnreadAnswerHoldsItsShareUntilItIsWritten) {
  RuntimeOptions options;
  options.databasePath = ":memory:";
  options.listen = {"127.0.0.1", 0};
  options.threads = 2;
  options.readThreads = 2;
  // A read that may make a large answer claims 128 MiB while it is made:
  // room for one such claim, or one 40 MiB answer beside a small read's.
  options.limits.answerBudgetBytes = 160 * kMiB;
  options.limits.answerWait = 300ms;
  ServiceRuntime runtime(options);
  runtime.start();

  RawHttpClient setup(runtime.port());
  setup.send("POST", "/thirdtable/namespace/ns?owner=app1", "null");
  setup.send("POST", "/thirdtable/table/ns/t?owner=app1", "null");
  const std::string value(kMiB, 'v');
  ASSERT_EQ(setup
                .send("POST", "/thirdtable/table/ns/t/row/batch",
                      R"({"owner":"app1","rows":[{"partition":"p","rowKey":"r","etag":"",)"
                      R"("fields":[{"name":"f","type":0,"value":")" +
                          value + R"("}]}]})")
                .body(),
            R"({"code":10000,"data":null})");

  RawHttpClient hoarder(runtime.port());
  hoarder.write(getRowRequest(40));  // a 40 MiB answer, not read yet
  std::this_thread::sleep_for(200ms);

  RawHttpClient other(runtime.port());
  const std::string oneRow = getRowRequest(1);
  other.write(oneRow);
  const std::optional<RawResponse> refused = other.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->result(), http::status::service_unavailable);
  EXPECT_EQ(refused->body(),
            R"({"code":10011,"data":null,"message":"the service holds as many answers as its )"
            R"(budget of 160 MiB allows; try again later"})");
  EXPECT_EQ(other.send("GET", "/thirdtable/namespace/ns/exist").body(),
            R"({"code":10000,"data":true})")
      << "a read whose answer is small claims little";
  EXPECT_EQ(other.send("POST", "/thirdtable/namespace/ns2?owner=app1", "null").body(),
            R"({"code":10000,"data":null})")
      << "a write makes no large answer and is not held back";

  const std::optional<RawResponse> large = hoarder.read(10s);
  ASSERT_TRUE(large);
  EXPECT_GT(large->body().size(), 40 * kMiB);
  // Written, the answer's share is free again.
  other.write(oneRow);
  const std::optional<RawResponse> answered = other.read();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->result(), http::status::ok);
  EXPECT_GT(answered->body().size(), kMiB);
}

}  // namespace
}  // namespace testing
}  // namespace server
}  // namespace vela
