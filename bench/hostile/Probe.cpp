#include "Probe.h"

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <thread>

namespace vela {
namespace bench {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

// One request on a new connection; false when it is not answered 200 in time.
bool askOnce(uint16_t port, std::chrono::milliseconds deadline) {
  net::io_context io;
  beast::tcp_stream stream(io);
  http::request<http::string_body> request{http::verb::get, "/thirdtable/namespace/probe/exist",
                                           11};
  request.set(http::field::host, "127.0.0.1");
  request.keep_alive(false);
  http::response<http::string_body> response;
  beast::flat_buffer buffer;
  bool answered = false;
  stream.expires_after(deadline);
  stream.async_connect(
      net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
      [&](beast::error_code e) {
        if (e) return;
        http::async_write(stream, request, [&](beast::error_code e, std::size_t) {
          if (e) return;
          http::async_read(stream, buffer, response, [&](beast::error_code e, std::size_t) {
            answered = !e && response.result() == http::status::ok;
          });
        });
      });
  io.run();
  return answered;
}

}  // namespace

ProbeResult probe(uint16_t port, std::size_t count, std::chrono::milliseconds interval,
                  std::chrono::milliseconds deadline) {
  ProbeResult result;
  for (std::size_t i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool answered = askOnce(port, deadline);
    const double millis =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (answered) {
      result.millis.push_back(millis);
    } else {
      ++result.failed;
    }
    std::this_thread::sleep_until(start + interval);
  }
  return result;
}

}  // namespace bench
}  // namespace vela
