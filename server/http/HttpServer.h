// Accepts connections on one endpoint and spreads them over the I/O threads,
// one after the other; each connection then stays on its thread. start() and
// stop() may be called from any thread.
#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <vector>

#include "http/BodyBudget.h"
#include "http/ConnectionShard.h"
#include "http/HttpLimits.h"
#include "http/IoThreads.h"
#include "http/RequestChain.h"

namespace vela {
namespace server {

class AccessLog;

class HttpServer {
 public:
  // Connections accepted beyond the limit that may wait at once for an idle
  // one to be closed; the descriptors in use stay within the limit plus
  // this.
  static constexpr std::size_t kMakingRoomAtOnce = 32;

  // Binds and listens at once (port 0 picks a free one); throws
  // boost::system::system_error when it cannot. The acceptor runs on the
  // first thread. accessLog (for the refusals of the HTTP side) may be null.
  HttpServer(IoThreads& threads, const boost::asio::ip::tcp::endpoint& endpoint,
             RequestChain& chain, const HttpLimits& limits, AccessLog* accessLog);
  ~HttpServer();

  // Where it listens, with the port actually bound.
  boost::asio::ip::tcp::endpoint endpoint() const { return endpoint_; }

  // What the metrics show of it; from any thread.
  HttpSideReading reading() const;

  void start();
  // Graceful: no new connections; idle ones close; requests in flight are
  // answered, then their connections close.
  void stop();

 private:
  void accept();
  void onAccept(boost::system::error_code error, boost::asio::ip::tcp::socket socket,
                std::size_t shard);
  // Out of descriptors (or another accept failure): said once per episode,
  // then accepting pauses, longer each time, until an accept succeeds.
  void backOff(const boost::system::error_code& error, std::size_t shard);

  HttpLimits limits_;
  BodyBudget budget_;
  std::atomic<std::size_t> openCount_{0};
  HttpSideCounters counters_;
  std::vector<std::unique_ptr<ConnectionShard>> shards_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  boost::asio::ip::tcp::endpoint endpoint_;
  std::size_t nextShard_ = 0;
  std::size_t makingRoom_ = 0;  // accepted at the limit, not yet adopted
  std::chrono::milliseconds pause_{0};
  std::size_t failedAccepts_ = 0;  // in the current episode
  std::chrono::steady_clock::time_point lastFailure_;
};

}  // namespace server
}  // namespace vela
