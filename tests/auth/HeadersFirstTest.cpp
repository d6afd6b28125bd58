// A request is routed once, at its headers, and its key is checked there,
// before anything is reserved or read for its body:
//   - every request, whatever part of the server answers it and whether it
//     is let through or refused, is matched against the route table once;
//   - connections without a usable key (no key, a wrong one, a read-only one
//     for a write) that send a body's headers, or all of a large body but
//     its last byte, and hold it, take nothing from a valid key's writes;
//     nor does another owner's valid key holding more bodies than its share.
// The server with keys on, in-process for the count, as a process for the rest.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <string>
#include <vector>

#include "RawHttpClient.h"
#include "ServerProcess.h"
#include "ShellCommand.h"
#include "TemporaryDirectory.h"
#include "app/ServiceRuntime.h"
#include "explorer/Explorer.h"
#include "protocol/RouteTable.h"

namespace vela {
namespace testing {
namespace {

using server::RuntimeOptions;
using server::ServiceRuntime;

std::string makeKey(const std::string& database, const std::string& scope) {
  const CommandRun run = runCommand(ServerProcess::defaultExecutable() + " keys create --db '" +
                                    database + "' " + scope);
  EXPECT_EQ(run.status, 0) << run.output;
  const std::size_t at = run.output.find("vk_");
  return at == std::string::npos ? "" : run.output.substr(at, run.output.find('\n', at) - at);
}

std::string request(const std::string& method, const std::string& target, const std::string& key,
                    const std::string& body = "") {
  std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!key.empty()) bytes += "Authorization: Bearer " + key + "\r\n";
  if (method != "GET" && method != "HEAD") {
    bytes += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n";
  }
  return bytes + "\r\n" + body;
}

TEST(RoutedOnceTest, EveryRequestIsMatchedOnceWhicheverPartAnswersOrRefusesIt) {
  TemporaryDirectory directory;
  const std::string database = directory.file("keys.db");
  const std::string owner = makeKey(database, "--owner app1");
  const std::string reader = makeKey(database, "--owner app1 --read-only");
  const std::string admin = makeKey(database, "--admin");
  RuntimeOptions options;
  options.databasePath = database;
  options.listen = {"127.0.0.1", 0};
  options.threads = 2;
  options.readThreads = 2;
  options.authRequired = true;
  options.faultInjection = true;
  options.accessLog = directory.file("access.log");
  server::installExplorer(options);
  ServiceRuntime runtime(options);
  runtime.start();
  server::routeMatchCounting() = true;

  const std::string rows =
      R"({"owner":"app1","rows":[{"partition":"p","rowKey":"r","etag":"","fields":[]}]})";
  const struct {
    const char* method;
    std::string target;
    std::string key;
    std::string body;
    unsigned status;
  } cases[] = {
      {"POST", "/thirdtable/namespace/sales?owner=app1", owner, "null", 200},
      {"POST", "/thirdtable/table/sales/t?owner=app1", owner, "null", 200},
      {"POST", "/thirdtable/table/sales/t/row/batch", owner, rows, 200},
      {"POST", "/thirdtable/table/sales/t/rowkeys", reader,
       R"({"owner":"app1","partition":"p","rowKeys":["r"]})", 200},
      {"GET", "/thirdtable/tools/namespaces?owner=app1", owner, "", 200},
      {"GET", "/thirdtable/namespace/sales/exist", owner, "", 200},
      {"GET", "/thirdtable/namespace/sa%zzles/exist", owner, "", 200},
      {"GET", "/thirdtable/nowhere", owner, "", 404},
      {"PUT", "/thirdtable/namespace/sales", owner, "null", 405},
      {"POST", "/thirdtable/table/sales/t/row/batch", "", rows, 401},
      {"POST", "/thirdtable/table/sales/t/row/batch", reader, rows, 403},
      {"GET", "/__admin/health", "", "", 200},
      {"GET", "/__admin/metrics", admin, "", 200},
      {"GET", "/__admin/stats", admin, "", 200},
      {"GET", "/__admin/faults", owner, "", 403},
      {"GET", "/__admin/nothing", admin, "", 404},
      {"GET", "/__admin/keys", admin, "", 200},
      {"GET", "/__auth/key", reader, "", 200},
      {"GET", "/__explorer/info", "", "", 200},
      {"GET", "/__explorer/traffic?after=0", owner, "", 200},
      {"GET", "/explorer/", "", "", 200},
  };
  for (const auto& c : cases) {
    RawHttpClient client(runtime.port());
    const std::uint64_t before = server::routeMatchCount().load();
    client.write(request(c.method, c.target, c.key, c.body));
    const std::optional<RawResponse> answer = client.read();
    ASSERT_TRUE(answer) << c.method << " " << c.target;
    EXPECT_EQ(answer->result_int(), c.status) << c.method << " " << c.target << ": " << answer->body();
    EXPECT_EQ(server::routeMatchCount().load() - before, 1u) << c.method << " " << c.target;
  }
  server::routeMatchCounting() = false;
  runtime.stop();
  runtime.wait();
}

// Connections that send a request and hold it, each as an attacker would.
class HeldConnections {
 public:
  HeldConnections() = default;

  void open(uint16_t port, const std::string& bytes) {
    auto socket = std::make_unique<boost::asio::ip::tcp::socket>(io_);
    boost::system::error_code error;
    socket->connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
    ASSERT_FALSE(error) << error.message();
    // A refused one may be closed while it is still writing: that is the
    // server's to do.
    boost::asio::write(*socket, boost::asio::buffer(bytes), error);
    sockets_.push_back(std::move(socket));
  }

 private:
  boost::asio::io_context io_;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> sockets_;
};

class HeldBodiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = directory_.file("held.db");
    writer_ = makeKey(database_, "--owner app1");
    reader_ = makeKey(database_, "--owner app1 --read-only");
    other_ = makeKey(database_, "--owner app2");
    ServerProcess::Options options;
    options.database = database_;
    options.onTestStore = false;
    options.extraArguments = {"--auth", "required"};
    server_ = std::make_unique<ServerProcess>(options);
    RawHttpClient client(server_->port());
    client.write(request("POST", "/thirdtable/namespace/amp?owner=app1", writer_, "null"));
    ASSERT_EQ(client.read()->result_int(), 200u);
    client.write(request("POST", "/thirdtable/table/amp/t?owner=app1", writer_, "null"));
    ASSERT_EQ(client.read()->result_int(), 200u);
  }

  // 60 KB writes of the valid key, each on a connection of its own: how
  // many of them were served.
  int servedWrites(int count) {
    std::string fields;
    while (fields.size() < 60 * 1024) {
      fields += std::string(fields.empty() ? "" : ",") + R"({"name":"f)" +
                std::to_string(fields.size()) + R"(","type":0,"value":")" + std::string(200, 'x') +
                R"("})";
    }
    int served = 0;
    for (int i = 0; i < count; ++i) {
      const std::string body = R"({"owner":"app1","rows":[{"partition":"p","rowKey":"r)" +
                               std::to_string(written_++) + R"(","etag":"","fields":[)" + fields + "]}]}";
      RawHttpClient client(server_->port());
      client.write(request("POST", "/thirdtable/table/amp/t/row/batch", writer_, body));
      const std::optional<RawResponse> answer = client.read();
      if (answer && answer->result_int() == 200 &&
          answer->body() == R"({"code":10000,"data":null})") {
        ++served;
      } else {
        ADD_FAILURE() << "write " << i << ": " << (answer ? answer->body() : "no answer");
      }
    }
    return served;
  }

  TemporaryDirectory directory_;
  std::string database_;
  std::string writer_, reader_, other_;
  std::unique_ptr<ServerProcess> server_;
  int written_ = 0;
};

constexpr int kHeld = 32;
constexpr std::size_t kLargestBody = 8 * 1024 * 1024;

TEST_F(HeldBodiesTest, HeldChunkedHeadersWithoutAKeyTakeNothingFromAValidKeysWrites) {
  HeldConnections held;
  for (int i = 0; i < kHeld; ++i) {
    held.open(server_->port(),
              "POST /thirdtable/table/amp/t/row/batch HTTP/1.1\r\nHost: 127.0.0.1\r\n"
              "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
  }
  EXPECT_EQ(servedWrites(20), 20);
}

TEST_F(HeldBodiesTest, LargeBodiesHeldAtTheirLastByteTakeNothingFromAValidKeysWrites) {
  const struct {
    const char* who;
    std::string key;
  } holders[] = {
      {"no key", ""},
      {"a wrong key", writer_.substr(0, writer_.size() - 4) + "AAAA"},
      {"a read-only key", reader_},
      // Let through: the budget keeps the rest for the others.
      {"another owner's key", other_},
  };
  for (const auto& holder : holders) {
    HeldConnections held;
    std::string head = "POST /thirdtable/table/amp/t/row/batch HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!holder.key.empty()) head += "Authorization: Bearer " + holder.key + "\r\n";
    head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(kLargestBody) +
            "\r\n\r\n";
    const std::string almostAll = head + std::string(kLargestBody - 1, ' ');
    for (int i = 0; i < kHeld; ++i) held.open(server_->port(), almostAll);
    EXPECT_EQ(servedWrites(20), 20) << holder.who;
  }
}

}  // namespace
}  // namespace testing
}  // namespace vela
