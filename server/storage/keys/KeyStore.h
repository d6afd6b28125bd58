// Where the keys are kept: in the service's own database, so that every
// instance on one PostgreSQL sees the same keys. Implementations are
// thread-safe; they are called rarely (the cache in front of them answers
// most lookups), so one connection behind a lock is enough.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/keys/KeyRecord.h"

namespace vela {
namespace server {
namespace auth {

class KeyStore {
 public:
  virtual ~KeyStore() = default;

  virtual void add(const KeyRecord& key) = 0;
  virtual std::optional<KeyRecord> find(const std::string& id) = 0;
  // Every key, revoked ones included, oldest first.
  virtual std::vector<KeyRecord> all() = 0;
  // Marks the key revoked at `at`; false when there is no such key. A key
  // revoked before stays revoked at its first time.
  virtual bool revoke(const std::string& id, int64_t at) = 0;
  // Every key's id, revoked ones included: no secret.
  virtual std::vector<std::string> ids() = 0;
  // A value that moves whenever a key is made (its count and newest row),
  // read with one cheap query, so that ids() is read again only then.
  virtual std::string idsMarker() = 0;

  // How many times find() asked the database, for tests and metrics.
  uint64_t lookups() const { return lookups_.load(std::memory_order_relaxed); }

 protected:
  void countLookup() { lookups_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> lookups_{0};
};

// The key store of the database that --db names: the keys table of a
// PostgreSQL database, or for a SQLite file PATH the file PATH.keys (see
// SqliteKeyStore.h), as the backend that claims the location keeps them.
// Throws std::runtime_error for ":memory:", which keeps
// nothing that a key could be made in.
std::unique_ptr<KeyStore> openKeyStore(const std::string& databaseLocation);

}  // namespace auth
}  // namespace server
}  // namespace vela
