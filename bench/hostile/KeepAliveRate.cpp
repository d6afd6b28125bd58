/*
 * Starts one thread per client, each with its own io_context, socket and blocking write and read
 * loop, so the threads share nothing but two atomic counters. The totals are read after all
 * threads have joined.
 */
#include "KeepAliveRate.h"

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <thread>
#include <vector>

namespace vela {
namespace bench {

namespace net = boost::asio;
namespace http = boost::beast::http;

KeepAliveRateResult keepAliveRate(uint16_t port, std::size_t clients,
                                  std::chrono::milliseconds duration) {
  std::atomic<std::size_t> requests{0};
  std::atomic<std::size_t> failed{0};
  const auto start = std::chrono::steady_clock::now();
  // The end is checked before each request, so one under way is still finished; the seconds are
  // taken after the joins and include it.
  const auto end = start + duration;
  std::vector<std::thread> threads;
  for (std::size_t c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      try {
        net::io_context io;
        net::ip::tcp::socket socket(io);
        socket.connect({net::ip::make_address("127.0.0.1"), port});
        // Without this, small writes could be held back while earlier data awaits its
        // acknowledgement.
        socket.set_option(net::ip::tcp::no_delay(true));
        http::request<http::string_body> request{http::verb::get,
                                                 "/thirdtable/namespace/rate/exist", 11};
        request.set(http::field::host, "127.0.0.1");
        request.prepare_payload();
        // Kept across requests, since a read may take in bytes beyond the current response.
        boost::beast::flat_buffer buffer;
        std::size_t mine = 0;
        while (std::chrono::steady_clock::now() < end) {
          http::write(socket, request);
          http::response<http::string_body> response;
          http::read(socket, buffer, response);
          // An answer other than 200 counts as failed and also as a request.
          if (response.result() != http::status::ok) ++failed;
          ++mine;
        }
        requests += mine;
      } catch (const std::exception&) {
        // An exception leaving a thread would end the process.
        ++failed;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  KeepAliveRateResult result;
  result.requests = requests;
  result.failed = failed;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace bench
}  // namespace vela
