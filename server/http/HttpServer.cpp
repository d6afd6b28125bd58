#include "http/HttpServer.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <iostream>

#include "http/HttpSession.h"

namespace vela {
namespace server {

namespace net = boost::asio;
using net::ip::tcp;
using namespace std::chrono_literals;

namespace {
constexpr auto kFirstPause = 10ms;
constexpr auto kLongestPause = 1000ms;
// An episode of failed accepts ends once accepts have gone this long
// without failing; until then it is not reported again.
constexpr auto kQuietEnough = 10s;
}  // namespace

HttpServer::HttpServer(IoThreads& threads, const tcp::endpoint& endpoint, RequestChain& chain,
                       const HttpLimits& limits, AccessLog* accessLog)
    : limits_(limits),
      budget_(limits.bodyBudgetBytes),
      acceptor_(threads.context(0)),
      retry_(threads.context(0)) {
  for (std::size_t i = 0; i < threads.size(); ++i) {
    shards_.push_back(std::make_unique<ConnectionShard>(
        threads.context(i),
        SharedConnectionState{chain, budget_, limits_, accessLog, openCount_, counters_,
                              [](tcp::socket socket, ConnectionShard& shard) {
                                return std::make_shared<HttpSession>(std::move(socket), shard);
                              }}));
  }
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(net::socket_base::max_listen_connections);
  endpoint_ = acceptor_.local_endpoint();
}

HttpServer::~HttpServer() = default;

HttpSideReading HttpServer::reading() const {
  return {openCount_.load(std::memory_order_relaxed), limits_.maxConnections, budget_.used(),
          budget_.limit(), &counters_};
}

void HttpServer::start() {
  net::post(acceptor_.get_executor(), [this] { accept(); });
}

void HttpServer::stop() {
  net::post(acceptor_.get_executor(), [this] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
  });
  for (auto& shard : shards_) {
    net::post(shard->io(), [shard = shard.get()] { shard->stopAll(); });
  }
}

void HttpServer::accept() {
  if (!acceptor_.is_open()) return;
  // The new socket belongs to the next thread's context from the start.
  const std::size_t shard = nextShard_;
  nextShard_ = (nextShard_ + 1) % shards_.size();
  acceptor_.async_accept(shards_[shard]->io(),
                         [this, shard](boost::system::error_code error, tcp::socket socket) {
                           onAccept(error, std::move(socket), shard);
                         });
}

void HttpServer::onAccept(boost::system::error_code error, tcp::socket socket, std::size_t shard) {
  if (error == net::error::operation_aborted || !acceptor_.is_open()) return;
  if (error) return backOff(error, shard);
  pause_ = 0ms;
  counters_.accepted.fetch_add(1, std::memory_order_relaxed);
  // An answer is written whole, header and body together; Nagle's algorithm
  // would only hold its last segment back until the client acknowledges the
  // ones before.
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  if (failedAccepts_ > 0 && std::chrono::steady_clock::now() - lastFailure_ > kQuietEnough) {
    std::cerr << "velatable-server: accepting again after " << failedAccepts_
              << " failed accepts" << std::endl;
    failedAccepts_ = 0;
  }
  const bool atLimit =
      openCount_.fetch_add(1, std::memory_order_relaxed) >= limits_.maxConnections;
  ConnectionShard* target = shards_[shard].get();
  if (!atLimit) {
    net::post(target->io(), [target, socket = std::move(socket)]() mutable {
      target->adopt(std::move(socket), false);
    });
    return accept();
  }
  // At the limit each new connection waits for its shard to make room; a
  // few may wait at once, and further accepts wait for one of them, so the
  // descriptors in use stay within the limit plus kMakingRoomAtOnce however
  // fast connections arrive.
  ++makingRoom_;
  net::post(target->io(), [this, target, socket = std::move(socket)]() mutable {
    target->adopt(std::move(socket), true);
    net::post(acceptor_.get_executor(), [this] {
      if (makingRoom_-- == kMakingRoomAtOnce) accept();
    });
  });
  if (makingRoom_ < kMakingRoomAtOnce) accept();
}

void HttpServer::backOff(const boost::system::error_code& error, std::size_t shard) {
  counters_.failedAccepts.fetch_add(1, std::memory_order_relaxed);
  if (failedAccepts_++ == 0) {
    std::cerr << "velatable-server: accept: " << error.message()
              << "; pausing accepts, said once until they succeed again" << std::endl;
  }
  lastFailure_ = std::chrono::steady_clock::now();
  // Out of descriptors: an idle connection gives one back.
  if (error == net::error::no_descriptors || error.value() == ENFILE) {
    net::post(shards_[shard]->io(), [target = shards_[shard].get()] { target->evictOldestIdle(); });
  }
  pause_ = std::min<std::chrono::milliseconds>(pause_ == 0ms ? kFirstPause : pause_ * 2,
                                               kLongestPause);
  retry_.expires_after(pause_);
  retry_.async_wait([this](boost::system::error_code e) {
    if (!e) accept();
  });
}

}  // namespace server
}  // namespace vela
