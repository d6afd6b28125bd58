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
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>

#include "http/BodyBudget.h"
#include "http/HttpLimits.h"
#include "http/HttpSideCounters.h"
#include "http/ShardMember.h"

namespace vela {
namespace server {

class AccessLog;
class ConnectionShard;
class RequestChain;

// What every shard of a server shares; thread-safe.
struct SharedConnectionState {
  RequestChain& chain;
  BodyBudget& budget;
  const HttpLimits& limits;
  AccessLog* accessLog;                 // null: no access log (for the HTTP side's refusals)
  std::atomic<std::size_t>& openCount;  // accepted and not yet closed, all shards
  HttpSideCounters& counters;
  // Makes the connection that serves an adopted socket.
  std::function<std::shared_ptr<ShardMember>(boost::asio::ip::tcp::socket, ConnectionShard&)>
      makeConnection;
};

class ConnectionShard {
 public:
  ConnectionShard(boost::asio::io_context& io, SharedConnectionState shared)
      : io_(io), shared_(std::move(shared)) {}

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

  // Called by the connections.
  void markIdle(ShardMember& member);
  void markBusy(ShardMember& member);
  void leave(ShardMember& member);
  const SharedConnectionState& shared() const { return shared_; }

 private:
  struct Held {
    std::shared_ptr<ShardMember> member;
    std::optional<std::list<ShardMember*>::iterator> idleEntry;
  };

  boost::asio::io_context& io_;
  SharedConnectionState shared_;
  bool stopping_ = false;
  std::unordered_map<ShardMember*, Held> open_;
  std::list<ShardMember*> idle_;  // oldest first
};

}  // namespace server
}  // namespace vela
