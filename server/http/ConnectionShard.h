// The connections of one I/O thread. Everything here runs on that thread
// (the shard's io_context), so a connection's bookkeeping takes no lock: it
// joins the shard when accepted, is marked idle while it waits for a
// request's header and busy while it has one, and leaves when it closes.
// Idle connections are kept oldest first, for eviction at the connection
// limit.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>

#include "http/BodyBudget.h"
#include "http/Exchange.h"

namespace vela {
namespace server {

class AccessLog;
class TlsCertificate;
class HttpSession;

// What every shard of a server shares; thread-safe.
struct SharedConnectionState {
  Exchange& exchange;
  BodyBudget& budget;
  AccessLog* accessLog;                 // null: no access log
  std::atomic<std::size_t>& openCount;  // accepted and not yet closed, all shards
  TlsCertificate* tls;                  // null: plain HTTP
};

class ConnectionShard {
 public:
  ConnectionShard(boost::asio::io_context& io, SharedConnectionState shared)
      : io_(io), shared_(shared) {}

  boost::asio::io_context& io() { return io_; }

  // The rest on the shard's thread only.

  // Serves a socket the server accepted (and counted in openCount). With
  // atLimit the oldest idle connection makes room for it; when none is
  // idle the newcomer is answered 503 and closed instead.
  void adopt(boost::asio::ip::tcp::socket socket, bool atLimit);
  // Closes the oldest idle connection; false when none is idle.
  bool evictOldestIdle();
  // No connection is adopted from now on; each open one is told to stop.
  void stopAll();

  // Called by the sessions.
  void markIdle(HttpSession& session);
  void markBusy(HttpSession& session);
  void leave(HttpSession& session);
  const SharedConnectionState& shared() const { return shared_; }

 private:
  boost::asio::io_context& io_;
  SharedConnectionState shared_;
  bool stopping_ = false;
  std::unordered_map<HttpSession*, std::shared_ptr<HttpSession>> open_;
  std::list<HttpSession*> idle_;  // oldest first
};

}  // namespace server
}  // namespace vela
