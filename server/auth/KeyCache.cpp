#include "auth/KeyCache.h"

#include <mutex>

namespace vela {
namespace server {
namespace auth {

KeyCache::Lookup KeyCache::fresh(const std::string& id, Clock::time_point now) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  const auto known = entries_.find(id);
  if (known != entries_.end() && now - known->second.read < kFresh)
    return {Seen::Known, known->second.record};
  const auto unknown = unknown_.find(id);
  if (unknown != unknown_.end() && now - unknown->second < kFresh) return {Seen::Unknown, {}};
  return {};
}

std::optional<KeyRecord> KeyCache::load(const std::string& id, Clock::time_point now) {
  std::optional<KeyRecord> record = store_.find(id);
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (record) {
    entries_[id] = Entry{*record, now};
    unknown_.erase(id);
  } else {
    entries_.erase(id);
    rememberUnknown(id, now);
  }
  return record;
}

void KeyCache::created(const std::string& id) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  unknown_.erase(id);
}

void KeyCache::rememberUnknown(const std::string& id, Clock::time_point now) {
  if (unknown_.insert_or_assign(id, now).second) unknownOrder_.push_back(id);
  // Ids that went stale, and ids since found or made, leave the order
  // from its front; a full list forgets its oldest half.
  const bool trimming = unknown_.size() > kUnknown;
  while (!unknownOrder_.empty()) {
    const auto oldest = unknown_.find(unknownOrder_.front());
    if (oldest != unknown_.end()) {
      const bool stale = now - oldest->second >= kFresh;
      if (!stale && !(trimming && unknown_.size() > kUnknown / 2)) break;
      unknown_.erase(oldest);
    }
    unknownOrder_.pop_front();
  }
}

}  // namespace auth
}  // namespace server
}  // namespace vela
