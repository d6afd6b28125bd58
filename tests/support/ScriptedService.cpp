/*
 * Runs a small HTTP server on one network thread. An accepted connection becomes a Session, which
 * reads a request, passes it to the Board and sends back the answer the Board picks. The answer's
 * kind decides whether the session then reads again, closes or resets the connection. The Board is
 * the state shared with the test threads and is guarded by its mutex; the sockets and timers of
 * sessions are handled by the network thread alone, so they need no lock.
 */
#include "ScriptedService.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vela {
namespace testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// What the test thread and the network thread share.
struct Board {
  mutable std::mutex mutex;
  mutable std::condition_variable recorded;
  std::deque<ScriptedAnswer> script;
  ScriptedAnswer fallback = ScriptedAnswer::json(R"({"code":10000})");
  std::vector<RecordedRequest> requests;
  std::size_t connections = 0;

  // Records the request and hands out the answer it gets.
  ScriptedAnswer take(RecordedRequest request) {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(std::move(request));
    // Starts from a copy of the fallback, which stays in place for later requests; a scripted
    // answer is moved out and used once. With one scripted answer A, the first request gets A and
    // the second the fallback.
    ScriptedAnswer answer = fallback;
    if (!script.empty()) {
      answer = std::move(script.front());
      script.pop_front();
    }
    // The request is recorded before its answer goes out, so a client that has its response will
    // find the request in requests().
    recorded.notify_all();
    return answer;
  }
};

RecordedRequest toRecord(const http::request<http::string_body>& request) {
  RecordedRequest record;
  record.method = std::string(request.method_string());
  record.target = std::string(request.target());
  for (const auto& field : request) {
    record.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  record.body = request.body();
  return record;
}

// One accepted connection: read a request, answer as scripted, and read the
// next one while the connection lasts. Lives as long as a handler holds it.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Board& board)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), board_(board) {}

  void readRequest() {
    // Starts each read with an empty message, so nothing of the previous request carries over.
    // buffer_ is kept, because it may already hold the first bytes of the next request.
    request_ = {};
    http::async_read(socket_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (!error) self->answer(self->board_.take(toRecord(self->request_)));
                     });
  }

 private:
  void answer(ScriptedAnswer answer) {
    answer_ = std::move(answer);
    // asio::buffer only refers to the bytes, so they are kept in a member that lives until the
    // asynchronous write ends.
    wire_ = answer_.wireBytes();
    if (answer_.kind == ScriptedAnswer::Kind::CloseWithoutAnswer) return closeGracefully();
    if (answer_.kind == ScriptedAnswer::Kind::Trickle) return trickleNext(0);
    asio::async_write(socket_, asio::buffer(wire_),
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (!error) self->afterWrite();
                      });
  }

  void afterWrite() {
    switch (answer_.kind) {
      case ScriptedAnswer::Kind::Respond:
        // Keeps the connection open, so one client connection can carry several requests while
        // connectionCount() grows by one.
        return readRequest();
      case ScriptedAnswer::Kind::ResetAfterHeaders:
        return reset();
      default:
        return closeGracefully();
    }
  }

  // Sends the byte at this index, waits trickleDelay, then goes on to the next. For three bytes it
  // runs with 0, 1 and 2, and the call with 3 closes the connection, so the delay also follows the
  // last byte.
  void trickleNext(std::size_t at) {
    if (at >= wire_.size()) return closeGracefully();
    asio::async_write(socket_, asio::buffer(&wire_[at], 1),
                      [self = shared_from_this(), at](beast::error_code error, std::size_t) {
                        if (error) return;
                        self->timer_.expires_after(self->answer_.trickleDelay);
                        self->timer_.async_wait([self, at](beast::error_code waitError) {
                          if (!waitError) self->trickleNext(at + 1);
                        });
                      });
  }

  void closeGracefully() {
    // The peer may already be gone, so errors from shutdown and close are ignored.
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  // A zero linger time makes close send RST instead of FIN.
  void reset() {
    beast::error_code ignored;
    socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  Board& board_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  ScriptedAnswer answer_;
  std::string wire_;
};

}  // namespace

struct ScriptedService::Impl {
  // Declared before io so that it is destroyed after it: sessions still held by pending handlers
  // refer to the board.
  Board board;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread network;

  void accept() {
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
      if (error) return;
      {
        std::lock_guard<std::mutex> lock(board.mutex);
        // Counted before the session reads, so once a request is recorded its connection is
        // included in the count.
        ++board.connections;
      }
      std::make_shared<Session>(std::move(socket), board)->readRequest();
      // async_accept takes one connection, so the handler queues the next accept itself.
      accept();
    });
  }
};

ScriptedService::ScriptedService() : impl_(std::make_unique<Impl>()) {
  // Port 0 lets the system choose a free port, which port() reads back from the bound acceptor.
  const tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(local.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(local);
  impl_->acceptor.listen();
  // Must come before the thread starts: run() returns at once when the io_context has no work.
  impl_->accept();
  impl_->network = std::thread([impl = impl_.get()] { impl->io.run(); });
}

ScriptedService::~ScriptedService() {
  // Makes run() return although an accept is still pending; without it the join would wait
  // forever. The join must come before impl_ is destroyed, as the thread uses it through a raw
  // pointer.
  impl_->io.stop();
  impl_->network.join();
  // Destroying the io_context destroys the pending handlers and with them
  // every session and its socket.
}

uint16_t ScriptedService::port() const { return impl_->acceptor.local_endpoint().port(); }

std::u16string ScriptedService::baseAddress() const {
  const std::string text = "http://127.0.0.1:" + std::to_string(port());
  // Widening char by char is enough here because the address is pure ASCII.
  return std::u16string(text.begin(), text.end());
}

void ScriptedService::script(ScriptedAnswer answer) {
  std::lock_guard<std::mutex> lock(impl_->board.mutex);
  impl_->board.script.push_back(std::move(answer));
}

void ScriptedService::setDefaultAnswer(ScriptedAnswer answer) {
  std::lock_guard<std::mutex> lock(impl_->board.mutex);
  impl_->board.fallback = std::move(answer);
}

std::vector<RecordedRequest> ScriptedService::requests() const {
  std::lock_guard<std::mutex> lock(impl_->board.mutex);
  return impl_->board.requests;
}

bool ScriptedService::waitForRequests(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(impl_->board.mutex);
  // The condition is checked before waiting and after each wake-up, so requests recorded earlier
  // count and a count of 0 returns true at once.
  return impl_->board.recorded.wait_for(lock, bound,
                                        [&] { return impl_->board.requests.size() >= count; });
}

std::size_t ScriptedService::connectionCount() const {
  std::lock_guard<std::mutex> lock(impl_->board.mutex);
  return impl_->board.connections;
}

uint16_t unusedLocalPort() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace testing
}  // namespace vela
