// A blocking keep-alive HTTP client for the scale-out benchmark: one
// connection, one request at a time, so that the figures are the service's
// and not a client library's.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <string>

namespace vela {
namespace bench {

class RawClient {
 public:
  // address: "http://127.0.0.1:PORT"
  explicit RawClient(const std::string& address);

  // Sends the request and returns the answer's body; throws
  // std::runtime_error unless the answer is {"code":10000,...}.
  std::string call(const char* method, const std::string& target, const std::string& body);

 private:
  boost::asio::io_context io_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace bench
}  // namespace vela
