#include "http/SessionRegistry.h"

#include <vector>

#include "http/HttpSession.h"

namespace vela {
namespace server {

bool SessionRegistry::add(const std::shared_ptr<HttpSession>& session) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  sessions_.emplace(session.get(), session);
  return true;
}

void SessionRegistry::remove(const HttpSession* session) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.erase(session);
}

void SessionRegistry::stopAll() {
  std::vector<std::shared_ptr<HttpSession>> open;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto& entry : sessions_) {
      if (auto session = entry.second.lock()) open.push_back(std::move(session));
    }
  }
  // Outside the lock: the last reference to a session may go here, and its
  // destructor takes the lock to remove itself.
  for (auto& session : open) session->stop();
}

}  // namespace server
}  // namespace vela
