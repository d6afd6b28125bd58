/*
 * Serves prepared HTTP answers over loopback sockets from a small pool of threads. The constructor
 * turns each table body into complete response bytes, binds the acceptors, queues one accept on
 * each and then starts the threads. Each accepted socket goes to a Session, which keeps itself
 * alive through its pending operation and alternates between reading a request and writing the
 * answer found for its path. The answers and the record flag do not change once the threads run,
 * so they are read without a lock; the recorded requests are shared by the sessions and guarded by
 * the mutex.
 */
#include "AnswerServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>
#include <thread>

namespace vela {
namespace bench {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// A write body of a 10,000-row page is a few megabytes; the parser's default
// limit is one.
constexpr uint64_t kBodyLimit = uint64_t{1} << 30;

// The length counts the bytes of the body: the default fallback {"code":10000} gets
// Content-Length: 14. Without it a client on a kept-open connection could not tell where the
// answer ends.
std::string answerBytes(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Without a question mark find returns npos and substr keeps the whole target; "/a?b=1" becomes
// "/a".
std::string pathOf(boost::beast::string_view target) {
  const auto query = target.find('?');
  return std::string(target.substr(0, query));
}

}  // namespace

// The io_context is the first member and so is destroyed last, after the acceptors that refer to
// it. Handlers still pending then are released with it, and with them their sessions.
struct AnswerServer::Impl {
  Impl(const AnswerTable& answers, int threadCount, bool record, int extraAddresses)
      : record(record) {
    for (const auto& entry : answers.bodies)
      prepared.emplace(entry.first, answerBytes(entry.second));
    fallback = answerBytes(answers.fallbackBody);
    // Port 0 lets the system pick a free port, which the extra addresses must then share.
    acceptors.emplace_back(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const uint16_t port = acceptors.front().local_endpoint().port();
    for (int i = 1; i <= extraAddresses; ++i) {
      const auto address = asio::ip::address_v4(asio::ip::address_v4::loopback().to_uint() +
                                                static_cast<uint32_t>(i));
      tcp::acceptor extra(io);
      boost::system::error_code error;
      extra.open(tcp::v4(), error);
      if (!error) extra.bind(tcp::endpoint(address, port), error);
      if (error) break;  // the addresses stay consecutive
      acceptors.push_back(std::move(extra));
    }
    // Accepting starts only when the vector is complete, because the accept handler keeps a
    // reference to its acceptor and a later push_back could move the elements.
    for (tcp::acceptor& acceptor : acceptors) {
      acceptor.listen(asio::socket_base::max_listen_connections);
      accept(acceptor);
    }
    // run() returns as soon as there is no work, so the accepts have to be queued before the
    // threads start.
    for (int i = 0; i < threadCount; ++i) threads.emplace_back([this] { io.run(); });
  }

  ~Impl() {
    // stop() makes run() return without waiting for open connections. The joins must finish before
    // the members go, since handlers use them and destroying a joinable thread ends the process.
    io.stop();
    for (std::thread& thread : threads) thread.join();
  }

  const std::string& answerFor(const std::string& path) const {
    const auto found = prepared.find(path);
    return found == prepared.end() ? fallback : found->second;
  }

  // Called from any of the network threads. The copy is built before the lock is taken, so the
  // threads wait for each other only during the push.
  void keep(const http::request<http::string_body>& request) {
    SeenRequest seen;
    seen.method = std::string(request.method_string());
    seen.target = std::string(request.target());
    for (const auto& field : request) {
      seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    seen.body = request.body();
    std::lock_guard<std::mutex> lock(mutex);
    recorded.push_back(std::move(seen));
  }

  void accept(tcp::acceptor& acceptor);

  asio::io_context io;
  std::vector<tcp::acceptor> acceptors;
  bool record;
  std::map<std::string, std::string> prepared;
  std::string fallback;
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::vector<SeenRequest> recorded;
};

namespace {

// One connection: read a request, write its answer, again while the client
// keeps the connection open. One operation at a time, so no strand is needed.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, AnswerServer::Impl& server)
      : socket_(std::move(socket)), server_(server) {}

  void readNext() {
    // A parser handles a single message, so each request gets a new one. The buffer stays, as it
    // may already hold the first bytes of the next request.
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                       self->onRead(error);
                     });
  }

 private:
  // The client closing its connection between requests also arrives here as an error and ends the
  // session.
  void onRead(boost::system::error_code error) {
    if (error) return close();
    const http::request<http::string_body>& request = parser_->get();
    if (server_.record) server_.keep(request);
    keepAlive_ = request.keep_alive();
    const std::string& answer = server_.answerFor(pathOf(request.target()));
    // The buffer does not own its bytes. They belong to the server's prepared answers, which stay
    // in place for the whole write.
    asio::async_write(socket_, asio::buffer(answer),
                      [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                        if (error || !self->keepAlive_) return self->close();
                        self->readNext();
                      });
  }

  // Errors are ignored because the client may already have gone.
  void close() {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  AnswerServer::Impl& server_;
  boost::beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keepAlive_ = false;
};

}  // namespace

void AnswerServer::Impl::accept(tcp::acceptor& acceptor) {
  // Each completed accept queues the next one, so an acceptor has one accept pending at a time.
  acceptor.async_accept([this, &acceptor](boost::system::error_code error, tcp::socket socket) {
    if (!error) {
      socket.set_option(tcp::no_delay(true));
      std::make_shared<Session>(std::move(socket), *this)->readNext();
    }
    if (acceptor.is_open()) accept(acceptor);
  });
}

AnswerServer::AnswerServer(const AnswerTable& answers, int threads, bool record, int extraAddresses)
    : impl_(std::make_unique<Impl>(answers, threads, record, extraAddresses)) {}

AnswerServer::~AnswerServer() = default;

uint16_t AnswerServer::port() const { return impl_->acceptors.front().local_endpoint().port(); }

int AnswerServer::addressCount() const { return static_cast<int>(impl_->acceptors.size()); }

// The swap empties the list under the lock without copying requests; those recorded afterwards go
// to the next call.
std::vector<SeenRequest> AnswerServer::takeRecorded() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<SeenRequest> taken;
  taken.swap(impl_->recorded);
  return taken;
}

}  // namespace bench
}  // namespace vela
