// One client connection: reads requests one after the other, hands each to
// the exchange, and keeps the connection open as long as both sides want it.
// It lives on one I/O thread from accept to close: every handler of it runs
// there, so it needs no strand.
//
// Reading is in two steps, header then body, so that a body over the limit is
// refused from its Content-Length alone (HTTP 413), a body that does not fit
// the process's budget is refused before it is read (503), "Expect:
// 100-continue" is honoured, and a stop can tell an idle connection from a
// request in flight.
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "http/BodyBudget.h"
#include "http/ConnectionShard.h"
#include "http/Exchange.h"
#include "http/HttpTypes.h"
#include "http/ShardMember.h"
#include "protocol/ResultCode.h"

namespace vela {
namespace server {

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
  void readBody();
  void onBody(boost::beast::error_code error, std::size_t bytes);
  void serve();
  void onServed(const Outcome& outcome);
  // Answers a request that cannot be served (400, 413, 431, 503) and closes.
  void refuse(unsigned status, ResultCode code, const std::string& message);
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
  BodyBudget::Reservation bodyBytes_;
  std::chrono::steady_clock::time_point headerRead_;
  std::array<char, 4096> discard_{};
  bool idle_ = false;  // waiting for a request's header
  bool stopping_ = false;
  bool finished_ = false;
};

}  // namespace server
}  // namespace vela
