// The keys of the instances on one PostgreSQL database, in its table
// api_keys (made on first use, beside the service's tables): a key made or
// revoked through any instance or `velatable-server keys` is seen by all.
// One connection of its own, made again when it broke.
#pragma once

#include <string>
#include <vector>

#include "storage/keys/SqlKeyStore.h"
#include "storage/postgres/Connection.h"

namespace vela {
namespace server {
namespace pg {

class PostgresKeyStore : public auth::SqlKeyStore {
 public:
  // Connects and makes the table if it is missing; throws PgError when it
  // cannot.
  explicit PostgresKeyStore(const std::string& uri);

 private:
  std::vector<Row> run(const char* statement, const std::vector<auth::SqlValue>& parameters,
                       const std::vector<auth::SqlValue::Kind>& columns) override;

  Connection connection_;
};

}  // namespace pg
}  // namespace server
}  // namespace vela
