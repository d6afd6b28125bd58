// The scripted service's own wire behaviour, seen from a raw socket: what
// bytes arrive for each kind of answer, and how the connection ends.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <chrono>
#include <string>

#include "ScriptedService.h"

namespace vela {
namespace testing {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The limit for exchange(): a connection that is not ended shows up as finished == false after
// five seconds, not as a test that hangs.
constexpr std::chrono::seconds kBound{5};

struct Exchange {
  std::string received;
  boost::system::error_code ending;  // how the read ended
  bool finished = false;             // false: still open when the bound ran out
};

// Sends one request and reads until the connection ends or the bound runs out.
Exchange exchange(uint16_t port, const std::string& request) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  asio::write(socket, asio::buffer(request));
  Exchange result;
  // With a growing buffer this read completes only on an error, so eof or connection_reset is the
  // expected outcome and tells how the service ended the connection.
  asio::async_read(socket, asio::dynamic_buffer(result.received),
                   [&](boost::system::error_code error, std::size_t) {
                     result.ending = error;
                     result.finished = true;
                   });
  // Returns early once the read's handler has run, as no work is left; otherwise it gives up at
  // kBound and finished stays false.
  io.run_for(kBound);
  return result;
}

// Sends one request and reads exactly length bytes of the answer: a proper
// answer leaves the connection open, so there is no end to wait for.
std::string answerOf(uint16_t port, const std::string& request, std::size_t length) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  asio::write(socket, asio::buffer(request));
  // The read fills exactly this size, so bytes beyond it go unseen; it throws if the connection
  // ends sooner.
  std::string received(length, '\0');
  asio::read(socket, asio::buffer(received));
  return received;
}

// Content-Length 4 matches the body null. The target holds the escapes %20 and %26 so that the
// recording test can show it is kept undecoded.
const std::string kRequest =
    "PUT /a/b%20c?owner=x%26y HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Probe: one\r\n"
    "Content-Length: 4\r\n\r\nnull";

// One answer, with every byte the client must receive and the error that must end its read.
struct WireCase {
  const char* label;
  ScriptedAnswer answer;
  std::string expected;
  boost::system::error_code ending;
};

// The numbers in the expected text follow from the bodies: {"code":10000} has 14 bytes, and
// {"code": has 8, which is its chunk size in hexadecimal as well. Only the reset case ends in
// connection_reset; the others close in order and give eof.
TEST(ScriptedServiceWire, EachKindSendsItsBytesAndEndsTheConnectionItsWay) {
  const WireCase cases[] = {
      {"close without answer", ScriptedAnswer::closeWithoutAnswer(), "", asio::error::eof},
      {"reset after headers", ScriptedAnswer::resetAfterHeaders(R"({"code":10000})"),
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 14\r\n\r\n",
       asio::error::connection_reset},
      {"short body", ScriptedAnswer::shortBody("{\"co", 50),
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 50\r\n"
       "Connection: close\r\n\r\n{\"co",
       asio::error::eof},
      {"truncated chunked", ScriptedAnswer::truncatedChunked("{\"code\":"),
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
       "Connection: close\r\n\r\n8\r\n{\"code\":\r\n",
       asio::error::eof},
      {"malformed chunk size", ScriptedAnswer::malformedChunkSize("{}"),
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
       "Connection: close\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
       asio::error::eof},
      {"trickle", ScriptedAnswer::trickle("{}", std::chrono::milliseconds(1)),
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
       "Connection: close\r\n\r\n{}",
       asio::error::eof},
  };
  for (const WireCase& c : cases) {
    // A fresh service for each case, so its script holds just this answer.
    ScriptedService service;
    service.script(c.answer);
    const Exchange result = exchange(service.port(), kRequest);
    EXPECT_TRUE(result.finished) << c.label;
    EXPECT_EQ(result.received, c.expected) << c.label;
    EXPECT_EQ(result.ending, c.ending) << c.label << ": " << result.ending.message();
  }
}

// A proper answer keeps the connection open, so read only its length.
TEST(ScriptedServiceWire, RespondAndRedirectSendACompleteAnswer) {
  // The redirect has no Content-Type line, since redirect() clears it, and its empty body gives
  // length 0.
  const struct {
    ScriptedAnswer answer;
    std::string expected;
  } cases[] = {
      {ScriptedAnswer::withContentType(404, "text/plain", "gone"),
       "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\ngone"},
      {ScriptedAnswer::redirect(302, "/elsewhere"),
       "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    ScriptedService service;
    service.script(c.answer);
    EXPECT_EQ(answerOf(service.port(), kRequest, c.expected.size()), c.expected);
  }
}

TEST(ScriptedServiceRecording, RecordsTheRequestAndAnswersInScriptOrderThenByDefault) {
  ScriptedService service;
  // An empty content type leaves the header out, so the expected text is just the status line and
  // the length.
  service.script(ScriptedAnswer::withContentType(201, "", ""));
  service.setDefaultAnswer(ScriptedAnswer::withContentType(500, "", ""));

  const std::string scripted = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n";
  const std::string fallback = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";

  // Each call opens a connection of its own, hence the count of 2 at the end; the script carries
  // on across connections.
  EXPECT_EQ(answerOf(service.port(), kRequest, scripted.size()), scripted);
  EXPECT_EQ(answerOf(service.port(), kRequest, fallback.size()), fallback);

  // take() records before it answers, so both requests are already there and this returns without
  // using up the bound.
  ASSERT_TRUE(service.waitForRequests(2, std::chrono::milliseconds(5000)));
  const std::vector<RecordedRequest> requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].target, "/a/b%20c?owner=x%26y");
  // It was sent as X-Probe, so the lookup has to ignore case.
  EXPECT_EQ(requests[0].header("x-probe"), "one");
  EXPECT_EQ(requests[0].body, "null");
  EXPECT_EQ(service.connectionCount(), 2u);
}

TEST(ScriptedServiceRecording, WaitGivesUpAfterItsBound) {
  ScriptedService service;
  // No request is sent, so only the bound can end this wait.
  EXPECT_FALSE(service.waitForRequests(1, std::chrono::milliseconds(10)));
}

TEST(UnusedLocalPort, RefusesConnections) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code error;
  // The overload with an error code reports the refusal as a value instead of throwing.
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), unusedLocalPort()), error);
  EXPECT_EQ(error, asio::error::connection_refused);
}

}  // namespace
}  // namespace testing
}  // namespace vela
