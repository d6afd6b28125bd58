// The service on a real socket: the HTTP around the envelopes, the body
// limit, interim answers, malformed requests, keep-alive and the graceful
// stop.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "RawHttpClient.h"
#include "app/ServiceRuntime.h"

namespace vela {
namespace server {
namespace testing {
namespace {

namespace http = boost::beast::http;
using namespace vela::testing;  // the kit's raw client

// Each fixture test gets a ServiceRuntime of its own on an in-memory store, so no namespace made
// by one test is seen by another. The tests send through raw clients that connect to the port the
// runtime reports, and compare statuses, headers and exact envelope bytes. Stopping takes two
// calls in order: stop() begins it and wait() ends it. The last part puts an Exchange of its own
// around the service's plain one and builds its runtime by hand, because layers are given in the
// options before the runtime is constructed.
class HttpProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RuntimeOptions options;
    options.databasePath = ":memory:";
    // Port 0 lets the system pick a free port; clients must therefore ask port() after start().
    options.listen = {"127.0.0.1", 0};
    options.threads = 2;
    runtime_ = std::make_unique<ServiceRuntime>(options);
    runtime_->start();
  }
  // The graceful-stop test has already called both by the time this runs, so stop() and wait()
  // must each bear a second call.
  void TearDown() override {
    runtime_->stop();
    runtime_->wait();
  }

  std::unique_ptr<ServiceRuntime> runtime_;
};

TEST_F(HttpProtocolTest, AnswersAreJsonEnvelopesOnAKeptConnection) {
  RawHttpClient client(runtime_->port());
  const RawResponse created = client.send("POST", "/thirdtable/namespace/ns?owner=app1", "null");
  EXPECT_EQ(created.result(), http::status::ok);
  EXPECT_EQ(created[http::field::content_type], "application/json");
  EXPECT_EQ(created.body(), R"({"code":10000,"data":null})");
  EXPECT_TRUE(created.keep_alive());
  // Sent on the same client, so the answer also shows that the kept connection really takes a
  // second request.
  const RawResponse exists = client.send("GET", "/thirdtable/namespace/ns/exist");
  EXPECT_EQ(exists.body(), R"({"code":10000,"data":true})");
}

TEST_F(HttpProtocolTest, UnknownPathsAre404AndWrongMethods405) {
  RawHttpClient client(runtime_->port());
  EXPECT_EQ(client.send("GET", "/").result(), http::status::not_found);
  const RawResponse wrong = client.send("PATCH", "/thirdtable/namespace/ns");
  EXPECT_EQ(wrong.result(), http::status::method_not_allowed);
  EXPECT_EQ(wrong[http::field::allow], "POST, DELETE");
}

// The header is set where every envelope is made, so it agrees with the body
// for answers of each kind: the service's, its 404 and 405, the health
// check's, and the HTTP side's refusals.
TEST_F(HttpProtocolTest, EveryEnvelopeCarriesItsCodeInAHeader) {
  // Cases that depend on state: "fresh" is a name nobody has made yet, and 10006 comes from asking
  // as "other" for a namespace that app1 owns. The length 8388609 is 8 * 1024 * 1024 + 1, one byte
  // over the limit.
  const struct {
    const char* request;
    const char* code;
  } cases[] = {
      {"POST /thirdtable/namespace/fresh?owner=app1 HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4\r\n\r\nnull",
       "10000"},
      {"GET /thirdtable/namespace/ns/tables?owner=other HTTP/1.1\r\nHost: localhost\r\n\r\n", "10006"},
      {"GET /nowhere HTTP/1.1\r\nHost: localhost\r\n\r\n", "10001"},
      {"PATCH /thirdtable/namespace/ns HTTP/1.1\r\nHost: localhost\r\n\r\n", "10001"},
      {"GET /__admin/health HTTP/1.1\r\nHost: localhost\r\n\r\n", "10000"},
      {"POST /thirdtable/table/ns/t/row/batch HTTP/1.1\r\nHost: localhost\r\nContent-Length: 8388609\r\n\r\n",
       "10011"},
  };
  RawHttpClient setup(runtime_->port());
  // Without this namespace the second case would have no owner to conflict with.
  setup.send("POST", "/thirdtable/namespace/ns?owner=app1", "null");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // A new connection for each case, since the refusal of an oversized body ends the connection
    // it came on.
    RawHttpClient client(runtime_->port());
    client.write(c.request);
    const std::optional<RawResponse> reply = client.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::string((*reply)["X-Vela-Result-Code"]), c.code);
    // rfind with position 0 can match only at the start, so this is a prefix test: the header's
    // code must also be the envelope's first member.
    EXPECT_EQ(reply->body().rfind(std::string(R"({"code":)") + c.code, 0), 0u);
  }
}

TEST_F(HttpProtocolTest, MalformedBodiesAreAnsweredAndTheConnectionStaysUsable) {
  RawHttpClient client(runtime_->port());
  // The JSON stops after the colon. The fault lies in the body and not in the HTTP around it, so
  // the status stays 200 and only the envelope's code tells of it.
  const RawResponse reply = client.send("POST", "/thirdtable/table/ns/t/row/batch", "{\"owner\":");
  EXPECT_EQ(reply.result(), http::status::ok);
  EXPECT_EQ(reply.body(),
            R"({"code":10001,"data":null,"message":"the body is not JSON: Malformed token"})");
  EXPECT_EQ(client.send("GET", "/thirdtable/namespace/ns/exist").body(),
            R"({"code":10000,"data":false})");
}

TEST_F(HttpProtocolTest, ABodyOverTheLimitIsRefusedFromItsLength) {
  RawHttpClient client(runtime_->port());
  // No body byte is ever sent, so an answer can come only from the announced length.
  client.write(
      "POST /thirdtable/table/ns/t/row/batch HTTP/1.1\r\nHost: localhost\r\nContent-Length: "
      "8388609\r\n\r\n");
  const std::optional<RawResponse> reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result(), http::status::payload_too_large);
  EXPECT_EQ(
      reply->body(),
      R"({"code":10011,"data":null,"message":"the request body is over the limit of 8 MiB"})");
  // Kept open, the connection would have the refused body's bytes arrive where the next request is
  // expected.
  EXPECT_FALSE(reply->keep_alive());
}

TEST_F(HttpProtocolTest, AChunkedBodyOverTheLimitIsRefusedToo) {
  RawHttpClient client(runtime_->port());
  // One chunk announced at 9 MiB (hexadecimal 900000).
  client.write(
      "POST /thirdtable/table/ns/t/row/batch HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: "
      "chunked\r\n\r\n"
      "900000\r\n{\"owner\":");
  // 0x900000 is 9437184 bytes against a limit of 8388608, yet only nine bytes of the chunk were
  // sent: the refusal rests on the announced chunk size, not on bytes counted as they arrive.
  const std::optional<RawResponse> reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result(), http::status::payload_too_large);
}

TEST_F(HttpProtocolTest, ConflictingLengthsAndGarbageAre400) {
  const char* requests[] = {
      "GARBAGE\r\n\r\n",
      "POST /thirdtable/namespace/ns?owner=a HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4\r\n"
      "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
      "POST /thirdtable/namespace/ns?owner=a HTTP/1.1\r\nHost: localhost\r\nContent-Length: "
      "4\r\nContent-Length: 5\r\n\r\n",
      // Equal lengths twice, or as a list: one reader may take the first,
      // another the list as garbage; two lengths are refused either way.
      "POST /thirdtable/namespace/ns?owner=a HTTP/1.1\r\nHost: localhost\r\nContent-Length: "
      "4\r\nContent-Length: 4\r\n\r\nnull",
      "POST /thirdtable/namespace/ns?owner=a HTTP/1.1\r\nHost: localhost\r\nContent-Length: "
      "4, 4\r\n\r\nnull",
  };
  for (const char* request : requests) {
    // Each request gets a fresh connection, so what one malformed message leaves behind cannot
    // affect the next.
    RawHttpClient client(runtime_->port());
    client.write(request);
    const std::optional<RawResponse> reply = client.read();
    ASSERT_TRUE(reply) << request;
    EXPECT_EQ(reply->result(), http::status::bad_request) << request;
    EXPECT_EQ(reply->body(), R"({"code":10001,"data":null,"message":"malformed HTTP request"})");
  }
  RawHttpClient after(runtime_->port());
  EXPECT_EQ(after.send("GET", "/thirdtable/namespace/ns/exist").result(), http::status::ok)
      << "still serving";
}

TEST_F(HttpProtocolTest, ExpectContinueGetsAnInterimAnswerBeforeTheBody) {
  RawHttpClient client(runtime_->port());
  client.write(
      "POST /thirdtable/namespace/ns?owner=app1 HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\n"
      "Content-Length: 4\r\n\r\n");
  const std::optional<RawResponse> interim = client.read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->result(), http::status::continue_);
  // Held back until the interim answer has been read; sent earlier, the test could not tell
  // whether the server had waited for the body before answering 100.
  client.write("null");
  const std::optional<RawResponse> reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body(), R"({"code":10000,"data":null})");
}

TEST_F(HttpProtocolTest, StopClosesIdleConnectionsAndAnswersTheRequestInFlight) {
  RawHttpClient idle(runtime_->port());
  // One finished exchange leaves this connection open between two requests, which is what makes it
  // idle.
  ASSERT_EQ(idle.send("GET", "/thirdtable/namespace/ns/exist").result(), http::status::ok);

  // The interim answer proves the server has read the header: the request is
  // in flight when the stop comes.
  RawHttpClient busy(runtime_->port());
  busy.write(
      "POST /thirdtable/namespace/ns?owner=app1 HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\n"
      "Content-Length: 4\r\n\r\n");
  ASSERT_TRUE(busy.read());

  // The busy request still lacks its body here, so stop() has to return without waiting for it;
  // otherwise the write below would never be reached.
  runtime_->stop();
  EXPECT_TRUE(idle.closedByServer());
  busy.write("null");
  const std::optional<RawResponse> reply = busy.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body(), R"({"code":10000,"data":null})");
  EXPECT_FALSE(reply->keep_alive()) << "the last answer closes the connection";
  // Called only once the busy client has its answer, since that request could not finish before
  // its body was sent.
  runtime_->wait();

  boost::asio::io_context io;
  boost::asio::ip::tcp::socket late(io);
  boost::system::error_code error;
  // The overload with an error code reports a refused connection as a value instead of throwing,
  // so the failure can be expected.
  late.connect({boost::asio::ip::make_address("127.0.0.1"), runtime_->port()}, error);
  EXPECT_TRUE(error) << "no longer listening";
}

// A layer of the chain decides what the client sees on the wire; here it
// drops the connection for one path and passes the rest on.
class CuttingExchange : public Exchange {
 public:
  // The wrapped exchange is borrowed, not owned: it must outlive this layer.
  explicit CuttingExchange(Exchange& plain) : plain_(plain) {}
  // Each path hands on or calls done exactly once. The target is compared whole, so "/cut?x=1"
  // would pass through to the plain exchange.
  void serve(HttpConnection& connection, const Route& route, HttpRequest request,
             Done done) override {
    if (request.target() == "/cut") {
      // Closed before done is called, so that nothing can be written to the client after it.
      connection.stream().socket().close();
      done(Outcome{});
      return;
    }
    plain_.serve(connection, route, std::move(request), std::move(done));
  }

 private:
  Exchange& plain_;
};

TEST(ExchangeLayerTest, AWrappingExchangeServesEveryConnection) {
  RuntimeOptions options;
  options.databasePath = ":memory:";
  options.listen = {"127.0.0.1", 0};
  // The part runs against the request chain and adds a layer factory; the factory receives the
  // exchange to wrap and returns the wrapper.
  options.parts.push_back([](RequestChain& chain) {
    chain.addLayer([](Exchange& plain) { return std::make_unique<CuttingExchange>(plain); });
  });
  ServiceRuntime runtime(options);
  runtime.start();
  RawHttpClient client(runtime.port());
  EXPECT_EQ(client.send("GET", "/thirdtable/namespace/ns/exist").body(),
            R"({"code":10000,"data":false})");
  // write() and not send(), because send() gives back a reply and here none will come.
  client.write("GET /cut HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_FALSE(client.read()) << "cut without an answer";
  runtime.stop();
  runtime.wait();
}

}  // namespace
}  // namespace testing
}  // namespace server
}  // namespace vela
