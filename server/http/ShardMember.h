// What a connection shard knows of a connection it holds: enough to stop it
// or make room, without knowing how it reads and answers.
#pragma once

namespace vela {
namespace server {

class ShardMember {
 public:
  virtual ~ShardMember() = default;

  // On the shard's thread.
  virtual void start() = 0;
  // An idle connection is closed at once; a request in flight is answered
  // first, then the connection closes.
  virtual void stop() = 0;
  // Closes the connection at once (it is idle: no request is lost).
  virtual void evict() = 0;
};

}  // namespace server
}  // namespace vela
