#include <stdexcept>

#include "auth/KeyStore.h"
#include "storage/postgres/ConnectionUri.h"
#include "storage/postgres/PostgresKeyStore.h"
#include "storage/sqlite/SqliteKeyStore.h"

namespace vela {
namespace server {
namespace auth {

std::unique_ptr<KeyStore> openKeyStore(const std::string& databaseLocation) {
  if (pg::isPostgresUri(databaseLocation))
    return std::make_unique<pg::PostgresKeyStore>(databaseLocation);
  if (databaseLocation == ":memory:")
    throw std::runtime_error("keys need a database that lasts: --db :memory: keeps none");
  return std::make_unique<SqliteKeyStore>(databaseLocation + ".keys");
}

}  // namespace auth
}  // namespace server
}  // namespace vela
