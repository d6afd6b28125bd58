// The keys an instance has looked up lately, so that a request costs no
// database read: an entry is used for kFresh after it was read, then read
// again on its next use. A key revoked (or re-scoped) in the database is
// therefore refused by every instance within kFresh plus one lookup. Only
// keys that exist are kept, so the cache holds at most the keys in use.
// Thread-safe.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "storage/keys/KeyStore.h"

namespace vela {
namespace server {
namespace auth {

class KeyCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kFresh{2};

  explicit KeyCache(KeyStore& store) : store_(store) {}

  // The cached record when it is fresh; otherwise none, and stale tells
  // whether an older record of the id is held.
  std::optional<KeyRecord> fresh(const std::string& id, Clock::time_point now, bool& stale) const;
  // Reads the key from the store and keeps it (or drops a vanished one).
  // Throws what the store throws.
  std::optional<KeyRecord> load(const std::string& id, Clock::time_point now);

 private:
  struct Entry {
    KeyRecord record;
    Clock::time_point read;
  };

  KeyStore& store_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace auth
}  // namespace server
}  // namespace vela
