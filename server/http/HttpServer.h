// Accepts connections on one endpoint and runs a session for each. The
// server runs on the I/O context's threads; start() and stop() may be called
// from any thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

#include "http/Exchange.h"

namespace vela {
namespace server {

class SessionRegistry;

class HttpServer {
 public:
  // Binds and listens at once (port 0 picks a free one); throws
  // boost::system::system_error when it cannot.
  HttpServer(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint,
             Exchange& exchange);
  ~HttpServer();

  // Where it listens, with the port actually bound.
  boost::asio::ip::tcp::endpoint endpoint() const { return endpoint_; }

  void start();
  // Graceful: no new connections; idle ones close; requests in flight are
  // answered, then their connections close. The I/O context's run() returns
  // once the last connection is gone.
  void stop();

 private:
  void accept();
  void onAccept(boost::system::error_code error, boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  boost::asio::ip::tcp::endpoint endpoint_;
  Exchange& exchange_;
  std::shared_ptr<SessionRegistry> registry_;
};

}  // namespace server
}  // namespace vela
