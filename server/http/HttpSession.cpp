#include "http/HttpSession.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>

#include "http/JsonResponse.h"
#include "http/SessionRegistry.h"
#include "protocol/Envelope.h"
#include "protocol/Limits.h"

namespace vela {
namespace server {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using namespace std::chrono_literals;

constexpr auto kIdleTimeout = 30s;   // for the next request's header
constexpr auto kBodyTimeout = 60s;   // for a whole body
constexpr auto kWriteTimeout = 60s;  // for a whole answer
constexpr auto kDrainTimeout = 2s;   // reading what a refused client still sends
constexpr std::uint32_t kHeaderLimit = 64 * 1024;

// Errors of a request that arrived but cannot be parsed; the client hears
// "400". Anything else (end of stream, reset, time-out, cancel) just closes.
bool isMalformed(beast::error_code error) {
  const auto& httpErrors = http::make_error_code(http::error::bad_target).category();
  return error.category() == httpErrors && error != http::error::end_of_stream &&
         error != http::error::partial_message;
}

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, Exchange& exchange,
                         std::shared_ptr<SessionRegistry> registry)
    : stream_(std::move(socket)), exchange_(exchange), registry_(std::move(registry)) {}

HttpSession::~HttpSession() { registry_->remove(this); }

void HttpSession::start() {
  boost::asio::dispatch(stream_.get_executor(),
                        beast::bind_front_handler(&HttpSession::readHeader, shared_from_this()));
}

void HttpSession::stop() {
  boost::asio::post(stream_.get_executor(), [self = shared_from_this()] {
    self->stopping_ = true;
    if (self->idle_) self->stream_.cancel();
  });
}

void HttpSession::readHeader() {
  if (stopping_) return closeGracefully();
  parser_.emplace();
  parser_->body_limit(limits::kBodyBytes);
  parser_->header_limit(kHeaderLimit);
  idle_ = true;
  stream_.expires_after(kIdleTimeout);
  http::async_read_header(stream_, buffer_, *parser_,
                          beast::bind_front_handler(&HttpSession::onHeader, shared_from_this()));
}

void HttpSession::onHeader(beast::error_code error, std::size_t) {
  idle_ = false;
  if (handleReadError(error)) return;
  const auto& header = parser_->get();
  if (beast::iequals(header[http::field::expect], "100-continue")) {
    auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                      header.version());
    stream_.expires_after(kWriteTimeout);
    http::async_write(stream_, *interim,
                      [self = shared_from_this(), interim](beast::error_code e, std::size_t) {
                        if (e) return self->stream_.close();
                        self->readBody();
                      });
    return;
  }
  readBody();
}

void HttpSession::readBody() {
  if (parser_->is_done()) return serve();
  stream_.expires_after(kBodyTimeout);
  http::async_read(stream_, buffer_, *parser_,
                   beast::bind_front_handler(&HttpSession::onBody, shared_from_this()));
}

void HttpSession::onBody(beast::error_code error, std::size_t) {
  if (handleReadError(error)) return;
  serve();
}

void HttpSession::serve() {
  stream_.expires_after(kWriteTimeout);
  HttpRequest request = parser_->release();
  // A stopping server answers "Connection: close" on its last exchange.
  if (stopping_) request.keep_alive(false);
  exchange_.serve(stream_, std::move(request), [self = shared_from_this()](bool keepConnection) {
    self->onServed(keepConnection);
  });
}

void HttpSession::onServed(bool keepConnection) {
  if (!keepConnection || stopping_) return closeGracefully();
  readHeader();
}

bool HttpSession::handleReadError(beast::error_code error) {
  if (!error) return false;
  if (error == http::error::body_limit) {
    refuse(413, ResultCode::TooLarge, "the request body is over the limit of 8 MiB");
  } else if (error == http::error::header_limit) {
    refuse(431, ResultCode::TooLarge, "the request header is over the limit of 64 KiB");
  } else if (isMalformed(error)) {
    refuse(400, ResultCode::BadRequest, "malformed HTTP request");
  } else {
    stream_.close();
  }
  return true;
}

void HttpSession::refuse(unsigned status, ResultCode code, const char* message) {
  const unsigned version = parser_ && parser_->is_header_done() ? parser_->get().version() : 11;
  auto response = std::make_shared<HttpResponse>(
      jsonResponse(status, refusalEnvelope(code, message), version, false));
  stream_.expires_after(kWriteTimeout);
  http::async_write(
      stream_, *response, [self = shared_from_this(), response](beast::error_code e, std::size_t) {
        if (e) return self->stream_.close();
        // The client may still be sending the body; closing now could reset the
        // connection before it reads the answer.
        beast::error_code ignored;
        self->stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
        self->stream_.expires_after(kDrainTimeout);
        self->drain();
      });
}

void HttpSession::drain() {
  stream_.async_read_some(boost::asio::buffer(discard_),
                          [self = shared_from_this()](beast::error_code e, std::size_t) {
                            if (e) return self->stream_.close();
                            self->drain();
                          });
}

void HttpSession::closeGracefully() {
  beast::error_code ignored;
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  stream_.close();
}

}  // namespace server
}  // namespace vela
