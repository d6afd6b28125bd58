// The open connections of a server, so that stopping it can reach them all.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

namespace vela {
namespace server {

class HttpSession;

// Thread-safe. Sessions hold it by shared pointer: a session may end after
// the server that accepted it.
class SessionRegistry {
 public:
  // false once stopping has begun: the caller drops the connection.
  bool add(const std::shared_ptr<HttpSession>& session);
  void remove(const HttpSession* session);
  // From now on no session is added; each open one is told to stop.
  void stopAll();

 private:
  std::mutex mutex_;
  bool stopping_ = false;
  std::unordered_map<const HttpSession*, std::weak_ptr<HttpSession>> sessions_;
};

}  // namespace server
}  // namespace vela
