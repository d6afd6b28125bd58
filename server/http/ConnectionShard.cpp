/*
 * Keeps the books of one thread's connections: open_ owns them, and idle_ orders the waiting ones
 * by how long they have been idle. adopt takes in an accepted socket, evicting the oldest idle
 * connection at the limit or refusing the newcomer. Connections then move themselves in and out of
 * idle_ and finally leave, which gives their place in the shared openCount back.
 */
#include "http/ConnectionShard.h"

#include <boost/beast/http/write.hpp>
#include <sstream>
#include <vector>

#include "http/JsonResponse.h"
#include "protocol/Envelope.h"

namespace vela {
namespace server {
namespace {

// A connection beyond the limit while every other is busy: told so without
// waiting for its request, in one non-blocking write to a fresh socket whose
// send buffer is empty.
void refuseAtLimit(boost::asio::ip::tcp::socket& socket) {
  // Serialised once, on the first refusal, and reused; 11 stands for HTTP/1.1 and false for no
  // keep-alive.
  static const std::string kAnswer = [] {
    std::ostringstream bytes;
    bytes << jsonResponse(503,
                          refusalEnvelope(ResultCode::TooLarge,
                                          "the service is at its connection limit; try again later"),
                          11, false);
    return bytes.str();
  }();
  boost::system::error_code ignored;
  // A blocking write could stall every connection of this thread.
  socket.non_blocking(true, ignored);
  socket.write_some(boost::asio::buffer(kAnswer), ignored);
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace

void ConnectionShard::adopt(boost::asio::ip::tcp::socket socket, bool atLimit) {
  // stopping_ is tested first, so no idle connection is evicted for a socket that will be closed
  // anyway.
  if (stopping_ || (atLimit && !evictOldestIdle())) {
    if (!stopping_) {
      refuseAtLimit(socket);
      shared_.counters.refused(HttpSideCounters::kConnectionLimit);
    }
    boost::system::error_code ignored;
    socket.close(ignored);  // no-op when refused
    // The socket was counted when accepted and never entered open_, so leave() will not give its
    // place back.
    shared_.openCount.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  std::shared_ptr<ShardMember> member = shared_.makeConnection(std::move(socket), *this);
  // Must precede start(): markIdle and markBusy ignore a member that is not in open_.
  open_.emplace(member.get(), Held{member, std::nullopt});
  member->start();
}

bool ConnectionShard::evictOldestIdle() {
  if (idle_.empty()) return false;
  ShardMember* oldest = idle_.front();
  // Off the idle list before it is told to go, so that the next eviction cannot pick it again.
  markBusy(*oldest);
  oldest->evict();
  shared_.counters.evictedIdle.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void ConnectionShard::stopAll() {
  stopping_ = true;
  // A copy: a session may leave while it is told to stop.
  std::vector<std::shared_ptr<ShardMember>> open;
  open.reserve(open_.size());
  for (auto& entry : open_) open.push_back(entry.second.member);
  for (auto& member : open) member->stop();
}

void ConnectionShard::markIdle(ShardMember& member) {
  const auto held = open_.find(&member);
  // A member that is already idle keeps its place in the order.
  if (held == open_.end() || held->second.idleEntry) return;
  // List iterators stay valid while other entries come and go, so markBusy can erase this one
  // without a search.
  held->second.idleEntry = idle_.insert(idle_.end(), &member);
}

void ConnectionShard::markBusy(ShardMember& member) {
  const auto held = open_.find(&member);
  if (held == open_.end() || !held->second.idleEntry) return;
  idle_.erase(*held->second.idleEntry);
  held->second.idleEntry.reset();
}

void ConnectionShard::leave(ShardMember& member) {
  // Must come before the erase, which drops the iterator and would leave a stale pointer in idle_.
  markBusy(member);
  // A second leave finds nothing to erase and so does not lower the count twice.
  if (open_.erase(&member) > 0) shared_.openCount.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace server
}  // namespace vela
