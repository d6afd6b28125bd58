// The bounds of the HTTP side under load a hostile client can make: the
// process-wide budget for request bodies, the connection limit with its
// eviction of the oldest idle connection, and the access log's lines.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "RawHttpClient.h"
#include "TemporaryDirectory.h"
#include "app/ServiceRuntime.h"
#include "http/AccessLog.h"
#include "http/HttpSession.h"

namespace vela {
namespace server {
namespace testing {
namespace {

namespace http = boost::beast::http;
using namespace std::chrono_literals;
using namespace vela::testing;  // the kit's raw client

// The header of a request whose body is still to come; with "Expect:
// 100-continue" the interim answer tells that the server took the header.
std::string heldHeader(std::size_t bodyBytes) {
  return "POST /thirdtable/table/ns/t/row/batch HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\n"
         "Content-Length: " +
         std::to_string(bodyBytes) + "\r\n\r\n";
}

// A service on one I/O thread, so that the order of its connections is the
// order in which they were made.
std::unique_ptr<ServiceRuntime> startService(const HttpLimits& limits,
                                             const std::string& accessLog = "") {
  RuntimeOptions options;
  options.databasePath = ":memory:";
  options.listen = {"127.0.0.1", 0};
  options.threads = 1;
  options.limits = limits;
  options.accessLog = accessLog;
  auto runtime = std::make_unique<ServiceRuntime>(options);
  runtime->start();
  return runtime;
}

constexpr char kBudgetRefusal[] =
    R"({"code":10011,"data":null,"message":"the service holds as many request bodies as its )"
    R"(budget of 1 MiB allows; try again later"})";

TEST(BodyBudgetTest, ABodyBeyondTheBudgetIsRefusedBeforeItIsRead) {
  HttpLimits limits;
  limits.bodyBudgetBytes = 1024 * 1024;
  auto runtime = startService(limits);
  const std::size_t body = 600 * 1024;  // two of them do not fit

  RawHttpClient first(runtime->port());
  first.write(heldHeader(body));
  const std::optional<RawResponse> interim = first.read();
  ASSERT_TRUE(interim);
  ASSERT_EQ(interim->result(), http::status::continue_) << "the first body fits";

  RawHttpClient second(runtime->port());
  second.write(heldHeader(body));
  const std::optional<RawResponse> refused = second.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->result(), http::status::service_unavailable);
  EXPECT_EQ(refused->body(), kBudgetRefusal);
  EXPECT_FALSE(refused->keep_alive());

  // The first body, once answered, gives its share back.
  first.write(std::string(body, ' '));
  const std::optional<RawResponse> answered = first.read();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->result(), http::status::ok);
  RawHttpClient third(runtime->port());
  third.write(heldHeader(body));
  const std::optional<RawResponse> taken = third.read();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->result(), http::status::continue_);
}

TEST(BodyBudgetTest, AClientThatLeavesMidBodyGivesItsShareBack) {
  HttpLimits limits;
  limits.bodyBudgetBytes = 1024 * 1024;
  auto runtime = startService(limits);
  const std::size_t body = 1024 * 1024;
  {
    RawHttpClient leaving(runtime->port());
    leaving.write(heldHeader(body));
    ASSERT_EQ(leaving.read()->result(), http::status::continue_);
    leaving.write(std::string(1000, ' '));
  }
  // The server notices the close on its own time; ask until it has.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::optional<RawResponse> reply;
  do {
    RawHttpClient next(runtime->port());
    next.write(heldHeader(body));
    reply = next.read();
    ASSERT_TRUE(reply);
  } while (reply->result() != http::status::continue_ && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(reply->result(), http::status::continue_);
}

// A chunked body's length is known only at its end: it claims its bytes as
// they arrive, never the largest body up front, and is refused at the chunk
// that does not fit.
TEST(BodyBudgetTest, AChunkedBodyClaimsItsBytesAsTheyArrive) {
  HttpLimits limits;
  limits.bodyBudgetBytes = 1024 * 1024;
  auto runtime = startService(limits);
  const std::string header =
      "POST /thirdtable/table/ns/t/row/batch HTTP/1.1\r\nHost: localhost\r\n"
      "Expect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n";
  const auto chunk = [](std::size_t bytes) {
    std::ostringstream size;
    size << std::hex << bytes;
    return size.str() + "\r\n" + std::string(bytes, ' ') + "\r\n";
  };
  RawHttpClient client(runtime->port());
  client.write(header);
  ASSERT_EQ(client.read()->result(), http::status::continue_) << "nothing claimed up front";
  client.write(chunk(900 * 1024) + "0\r\n\r\n");
  const std::optional<RawResponse> served = client.read();
  ASSERT_TRUE(served);
  EXPECT_NE(served->body(), kBudgetRefusal) << "900 KiB fit the budget of 1 MiB";
  EXPECT_TRUE(served->keep_alive());

  client.write(header);
  ASSERT_EQ(client.read()->result(), http::status::continue_);
  client.write(chunk(600 * 1024) + chunk(600 * 1024));
  const std::optional<RawResponse> refused = client.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->result(), http::status::service_unavailable);
  EXPECT_EQ(refused->body(), kBudgetRefusal);
  EXPECT_FALSE(refused->keep_alive());
}

// A body that trickles in below the slowest rate (http/HttpSession.h) is cut
// long before the whole body's time-out.
TEST(BodyBudgetTest, ABodyThatTricklesInIsCut) {
  HttpLimits limits;
  limits.bodyTimeout = 120s;
  auto runtime = startService(limits);
  RawHttpClient trickling(runtime->port());
  trickling.write(heldHeader(1000));
  ASSERT_EQ(trickling.read()->result(), http::status::continue_);
  trickling.write(std::string(10, ' '));
  EXPECT_TRUE(trickling.closedByServer(kBodyRateGrace + 15s));
}

TEST(ConnectionLimitTest, ANewConnectionAtTheLimitClosesTheOldestIdleOne) {
  HttpLimits limits;
  limits.maxConnections = 3;
  auto runtime = startService(limits);
  RawHttpClient oldest(runtime->port());
  RawHttpClient middle(runtime->port());
  RawHttpClient newest(runtime->port());

  RawHttpClient arriving(runtime->port());
  EXPECT_EQ(arriving.send("GET", "/thirdtable/namespace/ns/exist").body(),
            R"({"code":10000,"data":false})");
  EXPECT_TRUE(oldest.closedByServer());
  EXPECT_EQ(middle.send("GET", "/thirdtable/namespace/ns/exist").result(), http::status::ok);
  EXPECT_EQ(newest.send("GET", "/thirdtable/namespace/ns/exist").result(), http::status::ok);
}

TEST(ConnectionLimitTest, WithEveryConnectionBusyANewOneIsAnswered503) {
  HttpLimits limits;
  limits.maxConnections = 2;
  auto runtime = startService(limits);
  std::vector<std::unique_ptr<RawHttpClient>> busy;
  for (int i = 0; i < 2; ++i) busy.push_back(std::make_unique<RawHttpClient>(runtime->port()));
  for (auto& client : busy) {
    client->write(heldHeader(4));
    ASSERT_EQ(client->read()->result(), http::status::continue_);
  }
  RawHttpClient refused(runtime->port());
  const std::optional<RawResponse> reply = refused.read();
  ASSERT_TRUE(reply) << "answered without asking";
  EXPECT_EQ(reply->result(), http::status::service_unavailable);
  EXPECT_EQ(reply->body(),
            R"({"code":10011,"data":null,"message":"the service is at its connection limit; )"
            R"(try again later"})");
  for (auto& client : busy) {
    client->write("null");
    EXPECT_EQ(client->read()->result(), http::status::ok) << "the busy ones are served";
  }
}

TEST(AccessLogTest, OneLinePerExchangeWithTheOwnerMasked) {
  vela::testing::TemporaryDirectory directory;
  const std::string path = directory.file("access.log");
  {
    auto runtime = startService(HttpLimits{}, path);
    {
      RawHttpClient client(runtime->port());
      client.send("POST", "/thirdtable/namespace/sales?owner=secret%20owner", "null");
      client.send("GET", "/thirdtable/namespace/sales/tables?x=1&owner=secret&owner=again");
      client.send("GET", "/nothing");
      client.write("POST /thirdtable/table/ns/t/row/batch?owner=secret HTTP/1.1\r\nHost: localhost\r\n"
                   "Content-Length: 9000000\r\n\r\n");
      ASSERT_TRUE(client.read());
    }
    runtime->stop();
    runtime->wait();
  }
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    // "TIME METHOD TARGET STATUS CODE BYTES MICROS": the time and the
    // microseconds vary; the rest is exact.
    std::istringstream fields(line);
    std::string time, method, target, status, code, bytes, micros;
    fields >> time >> method >> target >> status >> code >> bytes >> micros;
    EXPECT_EQ(time.size(), 24u) << line;
    EXPECT_EQ(time.back(), 'Z') << line;
    EXPECT_FALSE(micros.empty()) << line;
    EXPECT_EQ(micros.find_first_not_of("0123456789"), std::string::npos) << line;
    lines.push_back(method + " " + target + " " + status + " " + code + " " + bytes);
  }
  const std::vector<std::string> expected = {
      "POST /thirdtable/namespace/sales?owner=* 200 10000 26",
      "GET /thirdtable/namespace/sales/tables?x=1&owner=*&owner=* 200 10001 74",
      "GET /nothing 404 10001 51",
      // Refused from its header alone, and logged all the same.
      "POST /thirdtable/table/ns/t/row/batch?owner=* 413 10011 82",
  };
  EXPECT_EQ(lines, expected);
}

TEST(AccessLogTest, MasksEveryOwnerValueAndNothingElse) {
  const struct {
    const char* target;
    const char* masked;
  } cases[] = {
      {"/p", "/p"},
      {"/p?owner=a", "/p?owner=*"},
      {"/p?owner", "/p?owner=*"},
      {"/p?owner=", "/p?owner=*"},
      {"/p?ownerx=a&owner=b&=c&", "/p?ownerx=a&owner=*&=c&"},
      {"/p?x=owner=a", "/p?x=owner=a"},
      // Names are decoded as the router decodes them: what it takes for the
      // owner is masked.
      {"/p?%6Fwner=sekrit", "/p?%6Fwner=*"},
      {"/p?owne%72=sekrit&%6f%77%6e%65%72=b", "/p?owne%72=*&%6f%77%6e%65%72=*"},
      {"/p?own%zzer=a", "/p?own%zzer=a"},  // refused by the router: no owner
  };
  for (const auto& c : cases) EXPECT_EQ(maskOwners(c.target), c.masked) << c.target;
}

}  // namespace
}  // namespace testing
}  // namespace server
}  // namespace vela
