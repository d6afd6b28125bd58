// The one raw HTTP client of tests and benchmarks: blocking, one connection,
// requests written whole or as raw bytes, responses read with a deadline.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vela {
namespace testing {

using RawResponse = boost::beast::http::response<boost::beast::http::string_body>;

class RawHttpClient {
 public:
  explicit RawHttpClient(uint16_t port);
  // Gives up (throws boost::system::system_error) when the connection is not
  // made within the deadline, as under a flood of connections.
  RawHttpClient(uint16_t port, std::chrono::milliseconds connectDeadline);

  // How long send() waits for a response (5 s unless set).
  void setResponseDeadline(std::chrono::milliseconds deadline) { responseDeadline_ = deadline; }
  // Sends one request on the connection and reads its response.
  // headers: more header fields, name and value.
  RawResponse send(const std::string& method, const std::string& target, const std::string& body = "",
                bool keepAlive = true,
                const std::vector<std::pair<std::string, std::string>>& headers = {});
  // Writes bytes as they are.
  void write(const std::string& bytes);
  // Writes a request with exactly these header lines ("Name: value\r\n"
  // each) and the body's Content-Length, and reads its response.
  std::optional<RawResponse> exchange(const std::string& method, const std::string& target,
                                      const std::string& headers, const std::string& body);
  // Reads one response; nullopt when the connection closes or nothing comes
  // within the deadline.
  std::optional<RawResponse> read(
      std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));
  // Every byte until the server closes the connection (or the deadline
  // passes); how it ended goes to ending: eof, connection_reset, timed_out.
  std::string readUntilClosed(boost::beast::error_code& ending,
                              std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));
  // True when the server closes the connection within the deadline.
  bool closedByServer(std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));

 private:
  boost::asio::io_context io_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::chrono::milliseconds responseDeadline_{5000};
};

}  // namespace testing
}  // namespace vela
