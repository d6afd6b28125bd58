// One client connection: reads requests one after the other, hands each to
// the exchange, and keeps the connection open as long as both sides want it.
// It lives on one I/O thread from accept to close: every handler of it runs
// there, so it needs no strand.
//
// Reading is in two steps, header then body, so that a request is routed and
// its key checked before anything is reserved for it, a body over the limit
// is refused from its Content-Length alone (HTTP 413), a body that does not
// fit the process's budget is refused before it is read (503; a chunked one
// claims its bytes as they arrive), a body that trickles in below
// kMinBodyRate is cut, "Expect: 100-continue" is honoured, and a stop can
// tell an idle connection from a request in flight.
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "http/BodyBudget.h"
#include "http/ConnectionShard.h"
#include "http/Exchange.h"
#include "http/HttpTypes.h"
#include "http/RequestChain.h"
#include "http/ShardMember.h"
#include "protocol/ResultCode.h"

namespace vela {
namespace server {

// The slowest a body may arrive, on average, once kBodyRateGrace has passed
// since its header (docs/protocol.md, "Limits of the HTTP side").
inline constexpr std::size_t kMinBodyRate = 16 * 1024;  // bytes a second
inline constexpr std::chrono::seconds kBodyRateGrace{5};

class HttpSession : public ShardMember,
                    public HttpConnection,
                    public std::enable_shared_from_this<HttpSession> {
 public:
  // tls: the context of a TLS connection, which starts with the handshake;
  // null for plain HTTP.
  HttpSession(boost::asio::ip::tcp::socket socket, ConnectionShard& shard,
              std::shared_ptr<boost::asio::ssl::context> tls = nullptr);
  ~HttpSession() override;

  // ShardMember, on the shard's thread.
  void start() override;
  void stop() override;
  void evict() override;

  // HttpConnection, for the exchange in flight.
  HttpStream& stream() override { return stream_; }
  const HttpLimits& limits() const override { return shard_.shared().limits; }
  bool keepsOpen() const override { return !stopping_; }
  void send(HttpResponse response, std::string_view by, Done done) override;

 private:
  void handshake();
  void readHeader();
  void onHeader(boost::beast::error_code error, std::size_t bytes);
  // Refuses what the parser let through but the protocol does not take.
  bool refusedHeader();
  // Who the body budget counts this request's bytes for.
  std::string holderOf(const RequestChain::Admission& admission);
  void readBody();
  void readSomeBody();
  void onBody(boost::beast::error_code error, std::size_t bytes);
  // A chunked body's bytes as they arrive; false when refused.
  bool claimArrived();
  void serve();
  void onServed(const Outcome& outcome);
  // Answers a request that cannot be served (400, 413, 431, 503) and closes.
  void refuse(unsigned status, ResultCode code, const std::string& message);
  // Sends response and closes, reading and dropping what the client still sends.
  void sendAndClose(std::shared_ptr<HttpResponse> response);
  // A request refused at its headers (its key): answered at once, the
  // connection kept only when no body is still to come.
  void refuseAtHeaders(HttpResponse response);
  // True when the error was answered or the connection closed.
  bool handleReadError(boost::beast::error_code error);
  void closeGracefully();
  void drain();
  // The one way out: closes the socket and leaves the shard, once.
  void finish();
  // Overwrites the bytes read and parsed, when none wait to be parsed.
  void wipeReadBytes();

  HttpStream stream_;
  ConnectionShard& shard_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  Route route_;  // of the request in flight, from its headers to its answer
  BodyBudget::Reservation bodyBytes_;
  bool claimsAsArrives_ = false;  // a chunked body
  std::chrono::steady_clock::time_point headerRead_;
  std::array<char, 4096> discard_{};
  bool idle_ = false;  // waiting for a request's header
  bool stopping_ = false;
  bool finished_ = false;
};

}  // namespace server
}  // namespace vela
