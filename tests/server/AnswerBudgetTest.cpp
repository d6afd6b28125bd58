// The budget of answer bytes held at once, all connections together: a
// client that asks for a large answer and does not read it holds its bytes
// until it is written; a read whose answer finds no room waits, is served
// as soon as room comes back or answered 503 at the end of its wait; writes
// are not held back; one owner holds no more than its share while another
// owner is served.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "RawHttpClient.h"
#include "ServerProcess.h"
#include "ShellCommand.h"
#include "TemporaryDirectory.h"
#include "app/ServiceRuntime.h"

namespace vela {
namespace server {
namespace testing {
namespace {

using namespace vela::testing;  // the kit's raw client
using namespace std::chrono_literals;
namespace http = boost::beast::http;

constexpr std::size_t kMiB = 1024 * 1024;

// The bytes of a request, with the key when there is one.
std::string requestBytes(const std::string& method, const std::string& target,
                         const std::string& body, const std::string& key = "") {
  std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n";
  if (!key.empty()) bytes += "Authorization: Bearer " + key + "\r\n";
  return bytes + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string getRowRequest(int copies, const std::string& owner = "app1",
                          const std::string& ns = "ns", const std::string& key = "") {
  std::string keys;
  for (int i = 0; i < copies; ++i) keys += std::string(i ? "," : "") + "\"r\"";
  const std::string body =
      R"({"owner":")" + owner + R"(","partition":"p","rowKeys":[)" + keys + "]}";
  return requestBytes("POST", "/thirdtable/table/" + ns + "/t/rowkeys", body, key);
}

std::unique_ptr<ServiceRuntime> startRuntime(std::size_t budget, std::chrono::milliseconds wait,
                                             const std::string& database = ":memory:") {
  RuntimeOptions options;
  options.databasePath = database;
  options.authRequired = database != ":memory:";
  options.listen = {"127.0.0.1", 0};
  options.threads = 2;
  options.readThreads = 4;
  options.limits.answerBudgetBytes = budget;
  options.limits.answerWait = wait;
  auto runtime = std::make_unique<ServiceRuntime>(options);
  runtime->start();
  return runtime;
}

// Table ns/t of owner, with the row p/r of a 1 MiB field.
void addMiBRow(uint16_t port, const std::string& owner, const std::string& ns,
               const std::string& key = "") {
  RawHttpClient setup(port);
  const auto send = [&](const std::string& target, const std::string& body) {
    setup.write(requestBytes("POST", target, body, key));
    const std::optional<RawResponse> answer = setup.read();
    return answer ? answer->body() : std::string("no answer");
  };
  send("/thirdtable/namespace/" + ns + "?owner=" + owner, "null");
  send("/thirdtable/table/" + ns + "/t?owner=" + owner, "null");
  const std::string value(kMiB, 'v');
  ASSERT_EQ(send("/thirdtable/table/" + ns + "/t/row/batch",
                 R"({"owner":")" + owner +
                     R"(","rows":[{"partition":"p","rowKey":"r","etag":"",)"
                     R"("fields":[{"name":"f","type":0,"value":")" +
                     value + R"("}]}]})"),
            R"({"code":10000,"data":null})");
}

bool within(std::chrono::milliseconds bound, const std::function<bool()>& holds) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(AnswerBudgetTest, AnUnreadAnswerHoldsItsShareUntilItIsWritten) {
  // Room for a 40 MiB answer and the 64 MiB room that a 60 MiB answer
  // grows into, not for the 128 MiB it needs at last.
  auto runtime = startRuntime(160 * kMiB, 300ms);
  addMiBRow(runtime->port(), "app1", "ns");

  RawHttpClient hoarder(runtime->port());
  hoarder.write(getRowRequest(40));  // a 40 MiB answer, not read yet
  ASSERT_TRUE(within(10s, [&] { return runtime->answers().used() >= 40 * kMiB; }));

  RawHttpClient other(runtime->port());
  const std::string large = getRowRequest(60);
  other.write(large);
  const std::optional<RawResponse> refused = other.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->result(), http::status::service_unavailable);
  EXPECT_EQ(refused->body(),
            R"({"code":10011,"data":null,"message":"the service holds as many answers as its )"
            R"(budget of 160 MiB allows; try again later"})");
  EXPECT_EQ(other.send("GET", "/thirdtable/namespace/ns/exist").body(),
            R"({"code":10000,"data":true})")
      << "a read whose answer is small claims little";
  const std::optional<RawResponse> oneRow = [&] {
    other.write(getRowRequest(1));
    return other.read();
  }();
  ASSERT_TRUE(oneRow);
  EXPECT_EQ(oneRow->result(), http::status::ok) << "a 1 MiB answer fits beside the 40 MiB";
  EXPECT_EQ(other.send("POST", "/thirdtable/namespace/ns2?owner=app1", "null").body(),
            R"({"code":10000,"data":null})")
      << "a write makes no large answer and is not held back";

  const std::optional<RawResponse> held = hoarder.read(10s);
  ASSERT_TRUE(held);
  EXPECT_GT(held->body().size(), 40 * kMiB);
  // Written, the answer's share is free again.
  other.write(large);
  const std::optional<RawResponse> answered = other.read(10s);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->result(), http::status::ok);
  EXPECT_GT(answered->body().size(), 60 * kMiB);
  EXPECT_EQ(runtime->answers().heldBy("owner app1"), 0u) << "every claim is given back";
}

TEST(AnswerBudgetTest, AWaitingReadIsServedOnceRoomComesBack) {
  // Nothing else frees room or looks again: only the hoarder's answer
  // being taken wakes the waiting read, well before its wait ends.
  auto runtime = startRuntime(160 * kMiB, 60s);
  addMiBRow(runtime->port(), "app1", "ns");
  RawHttpClient hoarder(runtime->port());
  hoarder.write(getRowRequest(40));
  ASSERT_TRUE(within(10s, [&] { return runtime->answers().used() >= 40 * kMiB; }));

  RawHttpClient waiting(runtime->port());
  waiting.write(getRowRequest(60));
  ASSERT_TRUE(within(10s, [&] { return runtime->answers().waiting() == 1; }))
      << "no room yet: the read waits";
  ASSERT_TRUE(hoarder.read(10s));
  const std::optional<RawResponse> served = waiting.read(20s);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->result(), http::status::ok);
  EXPECT_GT(served->body().size(), 60 * kMiB);
}

TEST(AnswerBudgetTest, OneOwnerHoldsNoMoreThanItsShareWhileAnotherIsServed) {
  // A quarter of 256 MiB is less than the largest claim: the share is
  // 128 MiB, room for one 63 MiB answer held and no second one made.
  auto runtime = startRuntime(256 * kMiB, 3s);
  ASSERT_EQ(runtime->answers().share(), 128 * kMiB);
  addMiBRow(runtime->port(), "app1", "ns");
  addMiBRow(runtime->port(), "app2", "other");

  std::vector<std::unique_ptr<RawHttpClient>> hoarders;
  for (int i = 0; i < 4; ++i) {
    hoarders.push_back(std::make_unique<RawHttpClient>(runtime->port()));
    hoarders.back()->write(getRowRequest(63));  // 63 MiB each, none read
  }
  ASSERT_TRUE(within(10s, [&] { return runtime->answers().used() >= 63 * kMiB; }));

  // Without shares the hoarders would hold three answers (189 MiB) and
  // leave no room for the 128 MiB that a 40 MiB answer grows into.
  RawHttpClient other(runtime->port());
  for (int copies : {1, 40}) {
    other.write(getRowRequest(copies, "app2", "other"));
    const std::optional<RawResponse> answer = other.read(10s);
    ASSERT_TRUE(answer) << copies;
    EXPECT_EQ(answer->result(), http::status::ok) << copies;
    EXPECT_GT(answer->body().size(), copies * kMiB);
  }
  EXPECT_LE(runtime->answers().heldBy("owner app1"), runtime->answers().share());

  int served = 0;
  int refused = 0;
  for (auto& hoarder : hoarders) {
    const std::optional<RawResponse> answer = hoarder->read(20s);
    ASSERT_TRUE(answer);
    (answer->result() == http::status::ok ? served : refused)++;
  }
  EXPECT_GE(served, 1);
  EXPECT_EQ(served + refused, 4);
}

TEST(AnswerBudgetTest, WithKeysEachKeyHasItsOwnShare) {
  TemporaryDirectory directory;
  const std::string database = directory.file("keys.db");
  const auto makeKey = [&](const std::string& scope) {
    const CommandRun run = runCommand(ServerProcess::defaultExecutable() + " keys create --db '" +
                                      database + "' " + scope);
    EXPECT_EQ(run.status, 0) << run.output;
    const std::size_t at = run.output.find("vk_");
    return at == std::string::npos ? "" : run.output.substr(at, run.output.find('\n', at) - at);
  };
  const std::string writer = makeKey("--owner app1");
  const std::string reader = makeKey("--owner app1 --read-only");
  const std::string other = makeKey("--owner app2");
  auto runtime = startRuntime(256 * kMiB, 3s, database);
  addMiBRow(runtime->port(), "app1", "ns", writer);
  addMiBRow(runtime->port(), "app2", "other", other);

  // The read-only key's four unread answers hold its share (one made, the
  // rest waiting for it); were every key one sharer, the other key's
  // 40 MiB answer would wait behind them and be refused.
  std::vector<std::unique_ptr<RawHttpClient>> hoarders;
  for (int i = 0; i < 4; ++i) {
    hoarders.push_back(std::make_unique<RawHttpClient>(runtime->port()));
    hoarders.back()->write(getRowRequest(63, "app1", "ns", reader));
  }
  ASSERT_TRUE(within(10s, [&] { return runtime->answers().used() >= 63 * kMiB; }));
  RawHttpClient client(runtime->port());
  client.write(getRowRequest(40, "app2", "other", other));
  const std::optional<RawResponse> answer = client.read(10s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result(), http::status::ok);
  EXPECT_GT(answer->body().size(), 40 * kMiB);
  for (auto& hoarder : hoarders) ASSERT_TRUE(hoarder->read(20s));
}

}  // namespace
}  // namespace testing
}  // namespace server
}  // namespace vela
