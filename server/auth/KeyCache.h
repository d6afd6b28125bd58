// The keys an instance has looked up lately, so that a request costs no
// database read: an entry is used for kFresh after it was read, then read
// again on its next use. A key revoked (or re-scoped) in the database is
// therefore refused by every instance within kFresh plus one lookup.
//
// Without the ids watched (below), ids the store does not hold are
// remembered as unknown for kFresh too, so that guesses at one id cost no
// query. A key made through this instance
// drops its id from that list at once (created()); a key made through
// another instance on the same database, or by the keys tool, is found by
// this one at once unless its id was tried here within the last kFresh
// (ids are 64 random bits: only by someone who guessed it). At most kUnknown
// ids are remembered; past that the oldest half is forgotten, which costs a
// guesser's next tries one query each, nothing more. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "storage/keys/KeyStore.h"

namespace vela {
namespace server {
namespace auth {

class KeyCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kFresh{2};
  static constexpr std::size_t kUnknown = 100000;
  static constexpr std::chrono::seconds kIdsRefresh{1};
  static constexpr std::chrono::seconds kIdsBound{5};

  explicit KeyCache(KeyStore& store) : store_(store) {}
  ~KeyCache();
  KeyCache(const KeyCache&) = delete;
  KeyCache& operator=(const KeyCache&) = delete;

  // Starts the thread that keeps the set of ids; its first read is at once.
  void watchIds();
  // Reads the store's marker, and its ids when the marker moved; the set
  // then counts as read at `now` (taken before the reads). Throws what the
  // store throws.
  void refreshIds(Clock::time_point now);

  enum class Seen { Known, Unknown, NotLately };
  struct Lookup {
    Seen seen = Seen::NotLately;
    std::optional<KeyRecord> record;  // for Known
  };
  // What was read of the id within kFresh, without reading the store.
  Lookup fresh(const std::string& id, Clock::time_point now) const;
  // Reads the key from the store and keeps it, or remembers the id as
  // unknown. Throws what the store throws.
  std::optional<KeyRecord> load(const std::string& id, Clock::time_point now);
  // A key was just made: its id is no longer unknown.
  void created(const std::string& id);

 private:
  struct Entry {
    KeyRecord record;
    Clock::time_point read;
  };
  void rememberUnknown(const std::string& id, Clock::time_point now);
  bool idsFresh(Clock::time_point now) const;
  void watch();

  KeyStore& store_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::unordered_map<std::string, Clock::time_point> unknown_;
  std::deque<std::string> unknownOrder_;  // oldest first; may name ids forgotten since

  std::unordered_set<std::string> ids_;
  std::vector<std::string> madeSinceRead_;  // by created(), kept over a read in flight
  std::string idsMarker_;
  std::optional<Clock::time_point> idsRead_;

  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace auth
}  // namespace server
}  // namespace vela
