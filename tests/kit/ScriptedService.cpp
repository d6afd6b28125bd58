/*
 * Runs a small HTTP server on background threads that share one io_context. Each accepted
 * connection becomes a Session, which reads a request, passes it to Board::take() to be recorded
 * and given an answer, writes the prepared bytes, and then reads again, closes or resets according
 * to the answer's kind. The Board is the meeting point: callers fill the script and read the
 * records under its mutex, while the sessions use them from the network threads. Listening starts
 * before the threads do, and the destructor stops and joins them before anything they use is
 * destroyed.
 */
#include "ScriptedService.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace vela {
namespace testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A request's body may be a write of many thousand rows: Beast's default
// limit is 1 MiB.
constexpr uint64_t kBodyLimit = uint64_t{1} << 30;

// An answer with its bytes made once, shared by the sessions that send it.
struct Prepared {
  ScriptedAnswer::Kind kind = ScriptedAnswer::Kind::Respond;
  std::chrono::milliseconds trickleDelay{0};
  // Copies of a Prepared share these bytes, so a write under way keeps its answer alive even when
  // setDefaultAnswer() replaces the fallback.
  std::shared_ptr<const std::string> wire;

  static Prepared of(const ScriptedAnswer& answer) {
    return {answer.kind, answer.trickleDelay, std::make_shared<const std::string>(answer.wireBytes())};
  }
};

std::string pathOf(beast::string_view target) {
  // Without a '?', find gives npos and the whole target is kept; "/a?x=1" gives "/a".
  return std::string(target.substr(0, target.find('?')));
}

RecordedRequest toRecord(const http::request<http::string_body>& request);

// What the test thread and the network threads share.
struct Board {
  explicit Board(const ScriptedService::Options& options) : record(options.record) {
    for (const auto& [path, answer] : options.byPath) byPath.emplace(path, Prepared::of(answer));
  }

  // Fixed before the network starts, so read without the lock.
  const bool record;
  std::map<std::string, Prepared> byPath;

  // Guards script, fallback, requests and connections.
  mutable std::mutex mutex;
  mutable std::condition_variable recorded;
  std::deque<ScriptedAnswer> script;
  Prepared fallback = Prepared::of(ScriptedAnswer::json(R"({"code":10000})"));
  std::vector<RecordedRequest> requests;
  std::size_t connections = 0;

  // Records the request and hands out the answer it gets.
  Prepared take(const http::request<http::string_body>& request) {
    std::lock_guard<std::mutex> lock(mutex);
    // Recording comes before the answer is chosen, so a client that has its answer finds its
    // request already in requests().
    if (record) {
      requests.push_back(toRecord(request));
      recorded.notify_all();
    }
    if (!script.empty()) {
      // The script is shared by all connections: whichever request comes next takes the front
      // answer, even if byPath has one for its path.
      const Prepared answer = Prepared::of(script.front());
      script.pop_front();
      return answer;
    }
    const auto found = byPath.find(pathOf(request.target()));
    return found == byPath.end() ? fallback : found->second;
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
    // A Beast parser serves one message, so each request gets a new one and the limit is set
    // again. buffer_ is kept, because it may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       // On an error, such as the client closing, no new operation starts: the
                       // last reference to the session goes with this handler, and the socket
                       // closes.
                       if (!error) self->answer(self->board_.take(self->parser_->get()));
                     });
  }

 private:
  void answer(Prepared answer) {
    // Kept in a member because async_write does not copy the bytes; they must live until its
    // handler has run.
    answer_ = std::move(answer);
    if (answer_.kind == ScriptedAnswer::Kind::CloseWithoutAnswer) return closeGracefully();
    if (answer_.kind == ScriptedAnswer::Kind::Trickle) return trickleNext(0);
    asio::async_write(socket_, asio::buffer(*answer_.wire),
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (!error) self->afterWrite();
                      });
  }

  void afterWrite() {
    switch (answer_.kind) {
      case ScriptedAnswer::Kind::Respond:
        return readRequest();
      case ScriptedAnswer::Kind::ResetAfterHeaders:
        return reset();
      // ShortBody, TruncatedChunked and MalformedChunkSize end here; CloseWithoutAnswer and
      // Trickle never reach afterWrite().
      default:
        return closeGracefully();
    }
  }

  // Sends the byte at this position, waits trickleDelay, then goes on with the next. The wait
  // follows the last byte too: 3 bytes at 10 ms take at least 30 ms before the close.
  void trickleNext(std::size_t at) {
    if (at >= answer_.wire->size()) return closeGracefully();
    asio::async_write(socket_, asio::buffer(answer_.wire->data() + at, 1),
                      [self = shared_from_this(), at](beast::error_code error, std::size_t) {
                        if (error) return;
                        self->timer_.expires_after(self->answer_.trickleDelay);
                        self->timer_.async_wait([self, at](beast::error_code waitError) {
                          if (!waitError) self->trickleNext(at + 1);
                        });
                      });
  }

  void closeGracefully() {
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

  // A session has one operation pending at a time, each handler starting the next, so its members
  // need no lock or strand even with several network threads.
  tcp::socket socket_;
  asio::steady_timer timer_;
  Board& board_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Prepared answer_;
};

}  // namespace

struct ScriptedService::Impl {
  explicit Impl(const Options& options) : board(options) {}

  // Members are destroyed in reverse order: the acceptors before the io_context they belong to,
  // and the io_context, with the sessions held by its handlers, before the board those sessions
  // refer to.
  Board board;
  asio::io_context io;
  std::vector<tcp::acceptor> acceptors;
  std::vector<std::thread> network;

  void listen(const Options& options) {
    // Port 0 lets the system pick one; the extra addresses then ask for that same port.
    const tcp::endpoint local(asio::ip::address_v4::loopback(), 0);
    acceptors.emplace_back(io, local.protocol());
    acceptors.front().set_option(asio::socket_base::reuse_address(true));
    acceptors.front().bind(local);
    const uint16_t port = acceptors.front().local_endpoint().port();
    for (int i = 1; i <= options.extraAddresses; ++i) {
      const asio::ip::address_v4 address(asio::ip::address_v4::loopback().to_uint() +
                                         static_cast<uint32_t>(i));
      tcp::acceptor extra(io);
      beast::error_code error;
      extra.open(tcp::v4(), error);
      if (!error) extra.bind(tcp::endpoint(address, port), error);
      if (error) break;  // the addresses stay consecutive
      acceptors.push_back(std::move(extra));
    }
    // Accepting starts only once the vector is complete: the handlers hold references to its
    // elements, which a later push_back could move.
    for (tcp::acceptor& acceptor : acceptors) {
      acceptor.listen(asio::socket_base::max_listen_connections);
      accept(acceptor);
    }
  }

  void accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](beast::error_code error, tcp::socket socket) {
      if (error) return;
      {
        // Counted before the session reads, so the connection of any recorded request is already
        // in the count.
        std::lock_guard<std::mutex> lock(board.mutex);
        ++board.connections;
      }
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Session>(std::move(socket), board)->readRequest();
      accept(acceptor);
    });
  }
};

ScriptedService::ScriptedService() : ScriptedService(Options{}) {}

ScriptedService::ScriptedService(Options options) : impl_(std::make_unique<Impl>(options)) {
  // The first accepts are pending before a thread calls run(), which would return at once if it
  // found no work.
  impl_->listen(options);
  for (int i = 0; i < std::max(1, options.threads); ++i)
    impl_->network.emplace_back([impl = impl_.get()] { impl->io.run(); });
}

ScriptedService::~ScriptedService() {
  // Each run() returns once its current handler is done; after the joins no handler can still be
  // using the board.
  impl_->io.stop();
  for (std::thread& thread : impl_->network) thread.join();
  // Destroying the io_context destroys the pending handlers and with them
  // every session and its socket.
}

uint16_t ScriptedService::port() const {
  return impl_->acceptors.front().local_endpoint().port();
}

int ScriptedService::addressCount() const { return static_cast<int>(impl_->acceptors.size()); }

std::u16string ScriptedService::baseAddress() const {
  const std::string text = "http://127.0.0.1:" + std::to_string(port());
  return std::u16string(text.begin(), text.end());
}

void ScriptedService::script(ScriptedAnswer answer) {
  std::lock_guard<std::mutex> lock(impl_->board.mutex);
  impl_->board.script.push_back(std::move(answer));
}

void ScriptedService::setDefaultAnswer(ScriptedAnswer answer) {
  std::lock_guard<std::mutex> lock(impl_->board.mutex);
  impl_->board.fallback = Prepared::of(answer);
}

std::vector<RecordedRequest> ScriptedService::requests() const {
  std::lock_guard<std::mutex> lock(impl_->board.mutex);
  return impl_->board.requests;
}

bool ScriptedService::waitForRequests(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(impl_->board.mutex);
  // The condition is tested before waiting, so requests recorded earlier count too. With record
  // set to false, any count above 0 waits out the bound.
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
  // The number is read while the acceptor is open; the acceptor closes when the function returns.
  return acceptor.local_endpoint().port();
}

}  // namespace testing
}  // namespace vela
