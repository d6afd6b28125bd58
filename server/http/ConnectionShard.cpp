#include "http/ConnectionShard.h"

#include <boost/beast/http/write.hpp>
#include <sstream>

#include "http/HttpSession.h"
#include "http/JsonResponse.h"
#include "protocol/Envelope.h"

namespace vela {
namespace server {
namespace {

// A connection beyond the limit while every other is busy: told so without
// waiting for its request, in one non-blocking write to a fresh socket whose
// send buffer is empty.
void refuseAtLimit(boost::asio::ip::tcp::socket& socket) {
  static const std::string kAnswer = [] {
    std::ostringstream bytes;
    bytes << jsonResponse(503,
                          refusalEnvelope(ResultCode::TooLarge,
                                          "the service is at its connection limit; try again later"),
                          11, false);
    return bytes.str();
  }();
  boost::system::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(boost::asio::buffer(kAnswer), ignored);
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace

void ConnectionShard::adopt(boost::asio::ip::tcp::socket socket, bool atLimit) {
  if (stopping_ || (atLimit && !evictOldestIdle())) {
    if (!stopping_) refuseAtLimit(socket);
    boost::system::error_code ignored;
    socket.close(ignored);  // no-op when refused
    shared_.openCount.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  auto session = std::make_shared<HttpSession>(std::move(socket), *this);
  open_.emplace(session.get(), session);
  session->start();
}

bool ConnectionShard::evictOldestIdle() {
  if (idle_.empty()) return false;
  HttpSession* oldest = idle_.front();
  markBusy(*oldest);
  oldest->evict();
  return true;
}

void ConnectionShard::stopAll() {
  stopping_ = true;
  // A copy: a session may leave while it is told to stop.
  std::vector<std::shared_ptr<HttpSession>> open;
  open.reserve(open_.size());
  for (auto& entry : open_) open.push_back(entry.second);
  for (auto& session : open) session->stop();
}

void ConnectionShard::markIdle(HttpSession& session) {
  if (!session.idleEntry_) session.idleEntry_ = idle_.insert(idle_.end(), &session);
}

void ConnectionShard::markBusy(HttpSession& session) {
  if (session.idleEntry_) idle_.erase(*session.idleEntry_);
  session.idleEntry_.reset();
}

void ConnectionShard::leave(HttpSession& session) {
  markBusy(session);
  if (open_.erase(&session) > 0) shared_.openCount.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace server
}  // namespace vela
