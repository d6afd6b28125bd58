#include "auth/KeyCache.h"

#include <algorithm>
#include <iostream>
#include <mutex>

namespace vela {
namespace server {
namespace auth {

KeyCache::~KeyCache() {
  {
    std::lock_guard<std::mutex> lock(watchMutex_);
    stopping_ = true;
  }
  watchWake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

void KeyCache::watchIds() {
  if (!watcher_.joinable()) watcher_ = std::thread([this] { watch(); });
}

void KeyCache::watch() {
  bool failing = false;
  std::unique_lock<std::mutex> lock(watchMutex_);
  while (!stopping_) {
    lock.unlock();
    try {
      refreshIds(Clock::now());
      if (failing) std::cerr << "velatable-server: reading the key ids again works" << std::endl;
      failing = false;
    } catch (const std::exception& error) {
      // Said once per outage; lookups go to the store meanwhile.
      if (!failing) std::cerr << "velatable-server: reading the key ids: " << error.what() << std::endl;
      failing = true;
    }
    lock.lock();
    watchWake_.wait_for(lock, kIdsRefresh, [this] { return stopping_; });
  }
}

void KeyCache::refreshIds(Clock::time_point now) {
  std::string marker = store_.idsMarker();
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (idsRead_ && marker == idsMarker_) {
      idsRead_ = std::max(*idsRead_, now);
      return;
    }
    madeSinceRead_.clear();
  }
  std::vector<std::string> ids = store_.ids();
  std::unordered_set<std::string> set(ids.begin(), ids.end());
  std::unique_lock<std::shared_mutex> lock(mutex_);
  // A key made here while the ids were read may be missing from them.
  set.insert(madeSinceRead_.begin(), madeSinceRead_.end());
  ids_ = std::move(set);
  idsMarker_ = std::move(marker);
  idsRead_ = idsRead_ ? std::max(*idsRead_, now) : now;
}

bool KeyCache::idsFresh(Clock::time_point now) const {
  return idsRead_ && now - *idsRead_ < kIdsBound;
}

KeyCache::Lookup KeyCache::fresh(const std::string& id, Clock::time_point now) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  const bool watched = idsFresh(now);
  if (watched && ids_.count(id) == 0) return {Seen::Unknown, {}};
  const auto known = entries_.find(id);
  if (known != entries_.end() && now - known->second.read < kFresh)
    return {Seen::Known, known->second.record};
  // The fresh set knows better than an id remembered as unknown.
  if (watched) return {};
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
  ids_.insert(id);
  madeSinceRead_.push_back(id);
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
