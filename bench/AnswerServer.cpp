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

std::string answerBytes(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string pathOf(boost::beast::string_view target) {
  const auto query = target.find('?');
  return std::string(target.substr(0, query));
}

}  // namespace

struct AnswerServer::Impl {
  Impl(const AnswerTable& answers, int threadCount, bool record)
      : acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), record(record) {
    for (const auto& entry : answers.bodies) prepared.emplace(entry.first, answerBytes(entry.second));
    fallback = answerBytes(answers.fallbackBody);
    acceptor.listen(asio::socket_base::max_listen_connections);
    accept();
    for (int i = 0; i < threadCount; ++i) threads.emplace_back([this] { io.run(); });
  }

  ~Impl() {
    io.stop();
    for (std::thread& thread : threads) thread.join();
  }

  const std::string& answerFor(const std::string& path) const {
    const auto found = prepared.find(path);
    return found == prepared.end() ? fallback : found->second;
  }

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

  void accept();

  asio::io_context io;
  tcp::acceptor acceptor;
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
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                       self->onRead(error);
                     });
  }

 private:
  void onRead(boost::system::error_code error) {
    if (error) return close();
    const http::request<http::string_body>& request = parser_->get();
    if (server_.record) server_.keep(request);
    keepAlive_ = request.keep_alive();
    const std::string& answer = server_.answerFor(pathOf(request.target()));
    asio::async_write(socket_, asio::buffer(answer),
                      [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                        if (error || !self->keepAlive_) return self->close();
                        self->readNext();
                      });
  }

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

void AnswerServer::Impl::accept() {
  acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
    if (!error) {
      socket.set_option(tcp::no_delay(true));
      std::make_shared<Session>(std::move(socket), *this)->readNext();
    }
    if (acceptor.is_open()) accept();
  });
}

AnswerServer::AnswerServer(const AnswerTable& answers, int threads, bool record)
    : impl_(std::make_unique<Impl>(answers, threads, record)) {}

AnswerServer::~AnswerServer() = default;

uint16_t AnswerServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::vector<SeenRequest> AnswerServer::takeRecorded() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<SeenRequest> taken;
  taken.swap(impl_->recorded);
  return taken;
}

}  // namespace bench
}  // namespace vela
