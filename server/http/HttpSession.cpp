#include "http/HttpSession.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "http/AccessLog.h"
#include "http/HeaderScreen.h"
#include "http/JsonResponse.h"
#include "http/RequestChain.h"
#include "protocol/Envelope.h"
#include "protocol/Limits.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using namespace std::chrono_literals;

constexpr std::size_t kBodyReadRoom = 64 * 1024;  // the most a body read asks for
constexpr std::size_t kIdleBufferRoom = 4 * 1024;

// Errors of a request that arrived but cannot be parsed; the client hears
// "400". Anything else (end of stream, reset, time-out, cancel) just closes.
bool isMalformed(beast::error_code error) {
  const auto& httpErrors = http::make_error_code(http::error::bad_target).category();
  return error.category() == httpErrors && error != http::error::end_of_stream &&
         error != http::error::partial_message;
}

// The parser takes repeated equal lengths ("Content-Length: 2" twice, or
// "2, 2") as one; the protocol refuses any second length, so that no proxy
// in front can read the message differently.
bool hasTwoLengths(const HttpRequest& header) {
  const auto lengths = header.equal_range(http::field::content_length);
  if (lengths.first == lengths.second) return false;
  if (std::next(lengths.first) != lengths.second) return true;
  return toStd(lengths.first->value()).find(',') != std::string_view::npos;
}

// A request names one host (RFC 9112): a second Host header, or none in
// HTTP/1.1, could make a proxy in front and this service read it as meant
// for different hosts.
bool hasNoSingleHost(const HttpRequest& header) {
  const auto hosts = header.equal_range(http::field::host);
  if (hosts.first == hosts.second) return header.version() >= 11;
  return std::next(hosts.first) != hosts.second;
}

// The budget is set in whole MiB; a test's odd size is said in MiB too.
std::string mebibytes(std::size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

std::string budgetRefusal(const BodyBudget& budget) {
  return "the service holds as many request bodies as its budget of " + mebibytes(budget.limit()) +
         " allows; try again later";
}

}  // namespace

namespace {

HttpStream streamFor(boost::asio::ip::tcp::socket socket,
                     std::shared_ptr<boost::asio::ssl::context> tls) {
  if (!tls) return HttpStream(std::move(socket));
  return HttpStream(std::move(socket), std::move(tls));
}

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, ConnectionShard& shard,
                         std::shared_ptr<boost::asio::ssl::context> tls)
    : stream_(streamFor(std::move(socket), std::move(tls))), shard_(shard) {}

void HttpSession::start() {
  if (stream_.secure()) return handshake();
  readHeader();
}

void HttpSession::handshake() {
  // A handshake in progress is idle: at the connection limit it makes room
  // like a connection waiting for its header, and it has its own deadline,
  // so slow handshakes hold no place for long.
  idle_ = true;
  shard_.markIdle(*this);
  stream_.expires_after(limits().handshakeTimeout);
  stream_.async_handshake([self = shared_from_this()](beast::error_code error) {
    if (self->idle_) {
      self->idle_ = false;
      self->shard_.markBusy(*self);
    }
    if (error || self->stopping_) return self->finish();
    self->readHeader();
  });
}

void HttpSession::stop() {
  stopping_ = true;
  if (idle_) {
    idle_ = false;
    shard_.markBusy(*this);
    stream_.cancel();
  }
}

void HttpSession::evict() {
  // Closing frees the descriptor now; the pending read ends aborted.
  beast::error_code ignored;
  stream_.socket().close(ignored);
}

void HttpSession::readHeader() {
  if (stopping_) return closeGracefully();
  parser_.emplace();
  parser_->body_limit(limits::kBodyBytes);
  parser_->header_limit(static_cast<std::uint32_t>(limits().headerBytes));
  idle_ = true;
  shard_.markIdle(*this);
  stream_.expires_after(limits().idleTimeout);
  http::async_read_header(stream_, buffer_, *parser_,
                          beast::bind_front_handler(&HttpSession::onHeader, shared_from_this()));
}

void HttpSession::onHeader(beast::error_code error, std::size_t) {
  idle_ = false;
  shard_.markBusy(*this);
  headerRead_ = std::chrono::steady_clock::now();
  if (handleReadError(error) || refusedHeader()) return;
  const auto& header = parser_->get();
  if (beast::iequals(header[http::field::expect], "100-continue")) {
    auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                      header.version());
    stream_.expires_after(limits().writeTimeout);
    http::async_write(stream_, *interim,
                      [self = shared_from_this(), interim](beast::error_code e, std::size_t) {
                        if (e) return self->finish();
                        self->readBody();
                      });
    return;
  }
  readBody();
}

bool HttpSession::refusedHeader() {
  if (hasTwoLengths(parser_->get()) || hasNoSingleHost(parser_->get())) {
    refuse(400, ResultCode::BadRequest, "malformed HTTP request");
    return true;
  }
  if (const auto reason = headerRefusal(parser_->get())) {
    refuse(400, ResultCode::BadRequest, *reason);
    return true;
  }
  // Routed once, here; nothing is reserved before the key is checked.
  RequestChain& chain = shard_.shared().chain;
  route_ = chain.route(parser_->get());
  RequestChain::Admission admission = chain.admit(*this, route_, parser_->get());
  if (admission.refusal) {
    refuseAtHeaders(std::move(*admission.refusal));
    return true;
  }
  if (parser_->is_done()) return false;
  // A chunked body's length is known only at its end: it claims its bytes
  // as they arrive (claimArrived), never the most a body may be up front.
  claimsAsArrives_ = !parser_->content_length();
  const std::size_t length =
      claimsAsArrives_ ? 0 : static_cast<std::size_t>(*parser_->content_length());
  bodyBytes_ = shard_.shared().budget.reserve(length, holderOf(admission));
  if (bodyBytes_) return false;
  refuse(503, ResultCode::TooLarge, budgetRefusal(shard_.shared().budget));
  return true;
}

std::string HttpSession::holderOf(const RequestChain::Admission& admission) {
  if (!admission.holder.empty()) return "key " + admission.holder;
  if (route_.service && route_.service->request.queryOwner) {
    return "owner " + *route_.service->request.queryOwner;
  }
  boost::system::error_code error;
  const auto endpoint = stream_.socket().remote_endpoint(error);
  return "address " + (error ? std::string("unknown") : endpoint.address().to_string());
}

void HttpSession::refuseAtHeaders(HttpResponse response) {
  if (stopping_) response.keep_alive(false);
  if (parser_->is_done()) {
    return send(std::move(response), answeredBy::kAuth,
                [self = shared_from_this()](const Outcome& outcome) { self->onServed(outcome); });
  }
  response.keep_alive(false);
  guardHeaders(response);
  sendAndClose(std::make_shared<HttpResponse>(std::move(response)));
}

void HttpSession::readBody() {
  if (parser_->is_done()) return serve();
  // The parser moves body bytes out of the buffer as they come, so the
  // buffer's free room, 512 bytes after a header, is what each read asks
  // for: a 230 KB batch took 450 reads and as many polls. Room for larger
  // reads while a body comes in; given back once it is served.
  const std::size_t length = parser_->content_length()
                                 ? static_cast<std::size_t>(*parser_->content_length())
                                 : kBodyReadRoom;
  buffer_.reserve(std::min(length, kBodyReadRoom));
  readSomeBody();
}

void HttpSession::readSomeBody() {
  // The whole body within bodyTimeout, and at least kMinBodyRate on
  // average once kBodyRateGrace has passed: a body that trickles in is cut.
  const std::size_t arrived = parser_->get().body().size();
  const auto byRate = headerRead_ + kBodyRateGrace +
                      std::chrono::milliseconds(arrived * 1000 / kMinBodyRate);
  const auto deadline = std::min<std::chrono::steady_clock::time_point>(
      headerRead_ + limits().bodyTimeout, byRate);
  stream_.expires_after(std::max(deadline - std::chrono::steady_clock::now(),
                                 std::chrono::steady_clock::duration::zero()));
  http::async_read_some(stream_, buffer_, *parser_,
                        beast::bind_front_handler(&HttpSession::onBody, shared_from_this()));
}

void HttpSession::onBody(beast::error_code error, std::size_t) {
  if (handleReadError(error) || !claimArrived()) return;
  if (!parser_->is_done()) return readSomeBody();
  serve();
}

bool HttpSession::claimArrived() {
  if (!claimsAsArrives_) return true;
  const std::size_t arrived = parser_->get().body().size();
  if (arrived <= bodyBytes_.bytes() || bodyBytes_.extend(arrived - bodyBytes_.bytes())) return true;
  refuse(503, ResultCode::TooLarge, budgetRefusal(shard_.shared().budget));
  return false;
}

void HttpSession::serve() {
  stream_.expires_after(limits().writeTimeout);
  HttpRequest request = parser_->release();
  // A stopping server answers "Connection: close" on its last exchange.
  if (stopping_) request.keep_alive(false);
  shard_.shared().chain.serve(*this, route_, std::move(request),
                              [self = shared_from_this()](const Outcome& outcome) {
                                self->onServed(outcome);
                              });
}

void HttpSession::send(HttpResponse answer, std::string_view by, Done done) {
  // A stop that began while the answer was being made closes the connection.
  if (stopping_) answer.keep_alive(false);
  guardHeaders(answer);
  // The response must outlive the asynchronous write, and counts in the
  // answer budget until then.
  auto response = std::make_shared<HttpResponse>(std::move(answer));
  auto held = std::make_shared<AnswerBudget::Reservation>(
      shard_.shared().chain.answers().hold(response->body().size()));
  stream_.expires_after(limits().writeTimeout);
  http::async_write(stream_, *response, [response, held, by, done = std::move(done)](
                                            beast::error_code error, std::size_t) {
    held->release();
    done(outcomeOf(*response, by, !error && response->keep_alive()));
  });
}

void HttpSession::onServed(const Outcome& outcome) {
  bodyBytes_.release();
  claimsAsArrives_ = false;
  route_ = Route{};
  wipeReadBytes();
  // An idle connection keeps no more than a header's room.
  if (buffer_.capacity() > kIdleBufferRoom) buffer_.shrink_to_fit();
  if (!outcome.keepConnection || stopping_) return closeGracefully();
  readHeader();
}

HttpSession::~HttpSession() { wipeReadBytes(); }

void HttpSession::wipeReadBytes() {
  // What was read stays in the buffer after it was parsed, a key's secret
  // among it; with nothing left to parse the whole buffer is free room.
  if (buffer_.size() != 0) return;
  const auto room = buffer_.prepare(buffer_.capacity());
  OPENSSL_cleanse(room.data(), room.size());
}

bool HttpSession::handleReadError(beast::error_code error) {
  if (!error) return false;
  if (error == http::error::body_limit) {
    refuse(413, ResultCode::TooLarge,
           "the request body is over the limit of " + byteSizeText(limits::kBodyBytes));
  } else if (error == http::error::header_limit) {
    refuse(431, ResultCode::TooLarge,
           "the request header is over the limit of " + byteSizeText(limits().headerBytes));
  } else if (isMalformed(error)) {
    refuse(400, ResultCode::BadRequest, "malformed HTTP request");
  } else {
    finish();
  }
  return true;
}

void HttpSession::refuse(unsigned status, ResultCode code, const std::string& message) {
  const bool headerDone = parser_ && parser_->is_header_done();
  const unsigned version = headerDone ? parser_->get().version() : 11;
  // A header refused for its length (413) is whole but not "done".
  const bool requestLine = parser_ && !parser_->get().target().empty();
  auto response = std::make_shared<HttpResponse>(
      jsonResponse(status, refusalEnvelope(code, message), version, false));
  shard_.shared().counters.refusedWith(status);
  if (AccessLog* log = shard_.shared().accessLog) {
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - headerRead_);
    log->record(requestLine ? toStd(parser_->get().method_string()) : "",
                requestLine ? toStd(parser_->get().target()) : "", status, response->body(), took);
  }
  sendAndClose(std::move(response));
}

void HttpSession::sendAndClose(std::shared_ptr<HttpResponse> response) {
  stream_.expires_after(limits().writeTimeout);
  http::async_write(
      stream_, *response, [self = shared_from_this(), response](beast::error_code e, std::size_t) {
        if (e) return self->finish();
        // The client may still be sending the body; closing now could reset the
        // connection before it reads the answer.
        beast::error_code ignored;
        self->stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
        self->stream_.expires_after(self->limits().drainTimeout);
        self->drain();
      });
}

void HttpSession::drain() {
  stream_.async_read_some(boost::asio::buffer(discard_),
                          [self = shared_from_this()](beast::error_code e, std::size_t) {
                            if (e) return self->finish();
                            self->drain();
                          });
}

void HttpSession::closeGracefully() {
  beast::error_code ignored;
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  finish();
}

void HttpSession::finish() {
  if (finished_) return;
  finished_ = true;
  // Leaving may drop the shard's reference; this one keeps the session
  // alive to the end of the call.
  const auto self = shared_from_this();
  bodyBytes_.release();
  stream_.close();
  shard_.leave(*this);
}

}  // namespace server
}  // namespace vela
