#include "RawHttpClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/read.hpp>
#include <array>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/system_error.hpp>
#include <functional>

namespace vela {
namespace testing {

namespace http = boost::beast::http;
namespace net = boost::asio;

RawHttpClient::RawHttpClient(uint16_t port) : stream_(io_) {
  stream_.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
}

RawHttpClient::RawHttpClient(uint16_t port, std::chrono::milliseconds connectDeadline)
    : stream_(io_) {
  // Preset to a failure, so that just a handler reporting success counts as connected.
  boost::beast::error_code error = net::error::timed_out;
  stream_.expires_after(connectDeadline);
  stream_.async_connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
                        [&](boost::beast::error_code e) { error = e; });
  io_.run();
  if (error) throw boost::system::system_error(error);
}

std::optional<RawResponse> RawHttpClient::exchange(const std::string& method,
                                                   const std::string& target,
                                                   const std::string& headers,
                                                   const std::string& body) {
  write(method + " " + target + " HTTP/1.1\r\n" + headers +
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  return read();
}

RawResponse RawHttpClient::send(const std::string& method, const std::string& target,
                          const std::string& body, bool keepAlive,
                          const std::vector<std::pair<std::string, std::string>>& headers) {
  http::request<http::string_body> request{http::string_to_verb(method), target, 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json");
  for (const auto& [name, value] : headers) request.insert(name, value);
  request.keep_alive(keepAlive);
  request.body() = body;
  request.prepare_payload();
  http::write(stream_.socket(), request);
  std::optional<RawResponse> response = read(responseDeadline_);
  if (!response) throw std::runtime_error("no response to " + method + " " + target);
  return std::move(*response);
}

void RawHttpClient::write(const std::string& bytes) {
  net::write(stream_.socket(), net::buffer(bytes));
}

std::optional<RawResponse> RawHttpClient::read(std::chrono::milliseconds deadline) {
  // The blocking calls of tcp_stream take no deadline; run the asynchronous
  // read on the client's own context for at most the deadline.
  RawResponse response;
  boost::beast::error_code error;
  bool done = false;
  // The timer applies to operations started after it is set, so this comes before the read.
  stream_.expires_after(deadline);
  // Each read asks for the buffer's free room: 512 bytes would make a large
  // answer hundreds of reads.
  buffer_.reserve(64 * 1024);
  http::async_read(stream_, buffer_, response, [&](boost::beast::error_code e, std::size_t) {
    error = e;
    done = true;
  });
  // A finished run leaves the context stopped, and without restart the next run would return at
  // once.
  io_.restart();
  io_.run();
  if (!done || error) return std::nullopt;
  return response;
}

std::string RawHttpClient::readUntilClosed(boost::beast::error_code& ending,
                                        std::chrono::milliseconds deadline) {
  // What the buffer already holds came before the rest.
  std::string bytes = boost::beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  std::array<char, 4096> chunk;
  // Set once, the deadline covers the whole chain of reads and not each chunk.
  stream_.expires_after(deadline);
  // The handler needs a name to pass itself on to the next read. It lives in this frame, which
  // lasts until run returns.
  std::function<void(boost::beast::error_code, std::size_t)> onRead =
      [&](boost::beast::error_code e, std::size_t n) {
        // Appended before the error is looked at, so bytes delivered along with the ending are
        // kept.
        bytes.append(chunk.data(), n);
        if (e) {
          ending = e;
          return;
        }
        stream_.async_read_some(net::buffer(chunk), onRead);
      };
  stream_.async_read_some(net::buffer(chunk), onRead);
  io_.restart();
  io_.run();
  return bytes;
}

// Waits for a single byte. If one arrives, error stays clear and the answer is false, with that
// byte taken from the stream; a passed deadline is false too. Bytes already in buffer_ are not
// looked at.
bool RawHttpClient::closedByServer(std::chrono::milliseconds deadline) {
  char byte;
  boost::beast::error_code error;
  stream_.expires_after(deadline);
  stream_.async_read_some(net::buffer(&byte, 1),
                          [&](boost::beast::error_code e, std::size_t) { error = e; });
  io_.restart();
  io_.run();
  return error == net::error::eof || error == net::error::connection_reset;
}

}  // namespace testing
}  // namespace vela
