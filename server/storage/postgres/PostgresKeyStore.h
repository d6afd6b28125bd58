// The keys of the instances on one PostgreSQL database, in its table
// api_keys (made on first use, beside the service's tables): a key made or
// revoked through any instance or `velatable-server keys` is seen by all.
// One connection of its own, made again when it broke.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "storage/keys/KeyStore.h"
#include "storage/postgres/Connection.h"

namespace vela {
namespace server {
namespace pg {

class PostgresKeyStore : public auth::KeyStore {
 public:
  // Connects and makes the table if it is missing; throws PgError when it
  // cannot.
  explicit PostgresKeyStore(const std::string& uri);

  void add(const auth::KeyRecord& key) override;
  std::optional<auth::KeyRecord> find(const std::string& id) override;
  std::vector<auth::KeyRecord> all() override;
  bool revoke(const std::string& id, int64_t at) override;
  std::vector<std::string> ids() override;
  std::string idsMarker() override;

 private:
  Connection& connected();

  std::mutex mutex_;
  Connection connection_;
};

}  // namespace pg
}  // namespace server
}  // namespace vela
