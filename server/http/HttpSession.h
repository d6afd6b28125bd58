// One client connection: reads requests one after the other, hands each to
// the exchange, and keeps the connection open as long as both sides want it.
//
// Reading is in two steps, header then body, so that a body over the limit is
// refused from its Content-Length alone (HTTP 413), "Expect: 100-continue" is
// honoured, and a stop can tell an idle connection from a request in flight.
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <memory>
#include <optional>

#include "http/Exchange.h"
#include "http/HttpTypes.h"
#include "protocol/ResultCode.h"

namespace vela {
namespace server {

class SessionRegistry;

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, Exchange& exchange,
              std::shared_ptr<SessionRegistry> registry);
  ~HttpSession();

  void start();
  // From any thread. An idle connection is closed at once; a request in
  // flight is answered first, then the connection closes.
  void stop();

 private:
  void readHeader();
  void onHeader(boost::beast::error_code error, std::size_t bytes);
  void readBody();
  void onBody(boost::beast::error_code error, std::size_t bytes);
  void serve();
  void onServed(bool keepConnection);
  // Answers a request that cannot be read (413, 400) and closes.
  void refuse(unsigned status, ResultCode code, const char* message);
  // True when the error was answered or the connection closed.
  bool handleReadError(boost::beast::error_code error);
  void closeGracefully();
  void drain();

  HttpStream stream_;
  Exchange& exchange_;
  std::shared_ptr<SessionRegistry> registry_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::array<char, 4096> discard_{};
  bool idle_ = false;  // waiting for the next request's header
  bool stopping_ = false;
};

}  // namespace server
}  // namespace vela
