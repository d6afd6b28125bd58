// Exactly-once writes against the real velatable-server (both backends): a
// write under a request identity (Idempotency-Key) is applied once and its
// repeats get its first answer; a malformed identity, or one used for
// another request, is refused and changes nothing; and vela::Client,
// through a proxy that lets the service commit and then drops the answer,
// gets its own write's success instead of "table exists".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "ProtocolClient.h"
#include "ServiceTest.h"
#include "vela/Client.h"

namespace vela {
namespace testing {
namespace {

using vela::Record;

struct Answer {
  unsigned status = 0;
  int64_t code = 0;
  std::string body;
};

// One request with the identity headers given (none, one, or several),
// written by hand so that the test says exactly what goes on the wire.
Answer send(uint16_t port, const std::string& method, const std::string& target,
            const std::string& body, const std::vector<std::string>& identities) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const std::string& identity : identities) request += "Idempotency-Key: " + identity + "\r\n";
  request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body;
  RawHttpClient client(port);
  client.write(request);
  const std::optional<RawResponse> response = client.read();
  if (!response) return {};
  Answer answer{response->result_int(), 0, response->body()};
  const std::size_t code = answer.body.find("\"code\":");
  if (code != std::string::npos) answer.code = std::stoll(answer.body.substr(code + 7));
  return answer;
}

class RequestIdentityTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    const std::u16string name = uniqueName(u"id");
    ns_ = std::string(name.begin(), name.end());
    ASSERT_EQ(post("/thirdtable/namespace/" + ns_ + "?owner=alice", "", {}).code, 10000);
  }

  Answer post(const std::string& target, const std::string& body,
              const std::vector<std::string>& identities) {
    return send(server_->port(), "POST", target, body, identities);
  }
  std::string tablePath(const std::string& table) const {
    return "/thirdtable/table/" + ns_ + "/" + table + "?owner=alice";
  }
  std::string rowsPath(const std::string& table) const {
    return "/thirdtable/table/" + ns_ + "/" + table + "/row/batch";
  }
  static std::string rowsBody(const std::string& rowKey, int n) {
    return R"({"owner":"alice","rows":[)" + rowJson("p", rowKey, n) + "]}";
  }
  bool tableExists(const std::string& table) {
    return send(server_->port(), "GET", "/thirdtable/namespace/" + ns_ + "/table/" + table, "", {})
               .body.find("\"data\":true") != std::string::npos;
  }
  // The stored "n" of row p/rowKey of table t, or "" when there is no row.
  std::string storedN(const std::string& rowKey) {
    const Answer row =
        post("/thirdtable/table/" + ns_ + "/t/rowkeys",
             R"({"owner":"alice","partition":"p","rowKeys":[")" + rowKey + R"("]})", {});
    const std::size_t value = row.body.find("\"n\":");
    if (value == std::string::npos) return "";
    return row.body.substr(value + 4, row.body.find_first_of(",}", value + 4) - value - 4);
  }

  std::string ns_;
};

TEST_F(RequestIdentityTest, ARepeatGetsTheFirstAnswerAndChangesNothing) {
  // A write that succeeded: its repeat succeeds, not "table exists".
  const Answer made = post(tablePath("t"), "", {"make-t"});
  EXPECT_EQ(made.code, 10000) << made.body;
  const Answer again = post(tablePath("t"), "", {"make-t"});
  EXPECT_EQ(again.status, 200u);
  EXPECT_EQ(again.body, made.body);
  // Without the header, as ever.
  EXPECT_EQ(post(tablePath("t"), "", {}).code, 10005);

  // A row written once: the repeat does not write it again (its value would
  // then be refused as "row exists"), even after the row changed.
  const Answer added = post(rowsPath("t"), rowsBody("r", 1), {"add-r"});
  ASSERT_EQ(added.code, 10000) << added.body;
  ASSERT_EQ(send(server_->port(), "DELETE", "/thirdtable/table/" + ns_ + "/t/row",
                 R"({"owner":"alice","partition":"p","rowKeys":["r"]})", {})
                .code,
            10000);
  EXPECT_EQ(post(rowsPath("t"), rowsBody("r", 1), {"add-r"}).body, added.body);
  EXPECT_EQ(storedN("r"), "") << "the repeat wrote the deleted row again";

  // A refusal is an answer too: its repeat is refused the same way, even
  // once what refused it has gone.
  const Answer refused = post(tablePath("t"), "", {"make-t-twice"});
  EXPECT_EQ(refused.code, 10005);
  ASSERT_EQ(send(server_->port(), "DELETE", tablePath("t"), "", {}).code, 10000);
  EXPECT_EQ(post(tablePath("t"), "", {"make-t-twice"}).body, refused.body);
  EXPECT_FALSE(tableExists("t"));
}

TEST_F(RequestIdentityTest, ABadOrReusedIdentityIsRefusedAndChangesNothing) {
  const std::string longest(64, 'k');
  ASSERT_EQ(post(tablePath("used"), "", {"used:1"}).code, 10000);
  ASSERT_EQ(post(rowsPath("used"), rowsBody("r", 1), {"used:rows"}).code, 10000);
  const struct {
    const char* why;
    std::string method;
    std::string target;
    std::string body;
    std::vector<std::string> identities;
    unsigned status;
    int64_t code;
    const char* message;  // a part of the answer's message
  } cases[] = {
      {"empty", "POST", tablePath("a"), "", {""}, 200, 10001, "Idempotency-Key header is not"},
      {"65 characters", "POST", tablePath("a"), "", {longest + "k"}, 200, 10001,
       "Idempotency-Key header is not"},
      {"a space", "POST", tablePath("a"), "", {"a b"}, 200, 10001, "Idempotency-Key header is not"},
      {"not ASCII", "POST", tablePath("a"), "", {"\xC3\xA9t\xC3\xA9"}, 200, 10001,
       "Idempotency-Key header is not"},
      {"two headers", "POST", tablePath("a"), "", {"one", "two"}, 200, 10001,
       "more than one Idempotency-Key header"},
      {"another table", "POST", tablePath("a"), "", {"used:1"}, 422, 10015,
       R"(the request identity \"used:1\" was used for another request (createTable))"},
      {"another operation", "DELETE", tablePath("used"), "", {"used:1"}, 422, 10015,
       "was used for another request (createTable)"},
      {"another body", "POST", rowsPath("a"), rowsBody("r", 2), {"used:rows"}, 422, 10015,
       "was used for another request (addRows)"},
  };
  for (const auto& c : cases) {
    const Answer answer = send(server_->port(), c.method, c.target, c.body, c.identities);
    EXPECT_EQ(answer.status, c.status) << c.why << ": " << answer.body;
    EXPECT_EQ(answer.code, c.code) << c.why << ": " << answer.body;
    EXPECT_NE(answer.body.find(c.message), std::string::npos) << c.why << ": " << answer.body;
  }
  EXPECT_FALSE(tableExists("a"));
  EXPECT_TRUE(tableExists("used"));
  // The longest identity is a good one.
  EXPECT_EQ(post(tablePath("b"), "", {longest}).code, 10000);
}

TEST_F(RequestIdentityTest, RepeatsInFlightTogetherApplyOnce) {
  ASSERT_EQ(post(tablePath("t"), "", {}).code, 10000);
  // Eight copies of one insert at once: applied twice, one copy would be
  // refused with "row exists".
  constexpr int kCopies = 8;
  for (int round = 0; round < 5; ++round) {
    const std::string key = "r" + std::to_string(round);
    std::vector<Answer> answers(kCopies);
    std::vector<std::thread> senders;
    for (int i = 0; i < kCopies; ++i) {
      senders.emplace_back([&, i] {
        answers[i] = post(rowsPath("t"), rowsBody(key, round), {"together-" + key});
      });
    }
    for (std::thread& sender : senders) sender.join();
    for (const Answer& answer : answers) EXPECT_EQ(answer.code, 10000) << answer.body;
    EXPECT_EQ(storedN(key), std::to_string(round));
  }
}

// A TCP proxy in front of the service that, while armed, lets a request
// through and then closes the client's connection when the service's
// answer begins: the write is committed (the service answers after the
// commit) and the client sees no status line.
class AnswerDroppingProxy {
 public:
  explicit AnswerDroppingProxy(uint16_t target) : target_(target) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0)
      throw std::runtime_error("proxy: cannot listen");
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~AnswerDroppingProxy() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [client, server] : links_) {
      shutdown(client, SHUT_RDWR);
      shutdown(server, SHUT_RDWR);
    }
    for (std::thread& pump : pumps_) pump.join();
    for (auto& [client, server] : links_) {
      close(client);
      close(server);
    }
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The next answers to drop.
  void drop(int answers) { drops_ = answers; }
  // Answers the service began to send (dropped ones included).
  int answers() const { return answers_; }

 private:
  void acceptLoop() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const int server = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(target_);
      connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
      std::lock_guard<std::mutex> lock(mutex_);
      links_.emplace_back(client, server);
      pumps_.emplace_back([client, server] { pump(client, server, nullptr); });
      pumps_.emplace_back([this, client, server] { pump(server, client, this); });
    }
  }

  // Copies from one socket to the other until either closes; for answers
  // (proxy set), a read that begins an answer counts it and may drop it.
  static void pump(int from, int to, AnswerDroppingProxy* proxy) {
    char buffer[65536];
    for (;;) {
      const ssize_t got = recv(from, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      // The small answers of this test each come in one piece.
      if (proxy && got >= 5 && std::string(buffer, 5) == "HTTP/") {
        ++proxy->answers_;
        if (proxy->drops_.fetch_sub(1) > 0) break;
      }
      if (send(to, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) break;
    }
    shutdown(from, SHUT_RDWR);
    shutdown(to, SHUT_RDWR);
  }

  uint16_t target_;
  uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<int> drops_{0};
  std::atomic<int> answers_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::pair<int, int>> links_;
  std::vector<std::thread> pumps_;
};

TEST_F(RequestIdentityTest, AWriteWhoseAnswerWasLostIsAppliedOnceAndSucceeds) {
  AnswerDroppingProxy proxy(server_->port());
  ClientOptions options;
  options.baseAddress = proxy.url();
  options.owner = "alice";
  const Client client(options);
  ASSERT_TRUE(client.createTable(ns_, "warm"));  // a kept-alive connection in the pool

  proxy.drop(1);
  const int before = proxy.answers();
  const Status made = client.createTable(ns_, "t");
  ASSERT_TRUE(made) << made.error().describe();
  // Sent again after the lost answer: by the transport on a new connection,
  // and, where that one also met a closing connection, by the Client's own
  // retry; whichever it was, the service applied it once (listTables below).
  EXPECT_GE(proxy.answers() - before, 2) << "sent once, then again after the lost answer";

  proxy.drop(1);
  const Status added = client.addRows(ns_, "t", {Record{"p", "r", "", {{"n", int64_t{7}}}}});
  ASSERT_TRUE(added) << added.error().describe();
  EXPECT_EQ(storedN("r"), "7");
  const Result<std::vector<std::string>> tables = client.listTables(ns_);
  ASSERT_TRUE(tables);
  EXPECT_EQ(*tables, (std::vector<std::string>{"t", "warm"}));
}

}  // namespace
}  // namespace testing
}  // namespace vela
