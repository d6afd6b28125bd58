/*
 * Serves key records from memory and refreshes them from the store: fresh only reads the map,
 * under a shared lock, while load replaces or drops an entry under an exclusive one.
 */
#include "auth/KeyCache.h"

#include <mutex>

namespace vela {
namespace server {
namespace auth {

std::optional<KeyRecord> KeyCache::fresh(const std::string& id, Clock::time_point now,
                                         bool& stale) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  const auto found = entries_.find(id);
  stale = false;
  if (found == entries_.end()) return std::nullopt;
  if (now - found->second.read < kFresh) return found->second.record;
  stale = true;
  return std::nullopt;
}

std::optional<KeyRecord> KeyCache::load(const std::string& id, Clock::time_point now) {
  // Read before the lock is taken, so a slow store does not hold up requests answered from the
  // map.
  std::optional<KeyRecord> record = store_.find(id);
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (record) {
    entries_[id] = Entry{*record, now};
  } else {
    entries_.erase(id);
  }
  return record;
}

}  // namespace auth
}  // namespace server
}  // namespace vela
