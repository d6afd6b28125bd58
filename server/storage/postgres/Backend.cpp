// PostgreSQL takes libpq's two URI schemes.
#include "storage/StorageBackend.h"
#include "storage/postgres/ConnectionUri.h"
#include "storage/postgres/PostgresKeyStore.h"
#include "storage/postgres/PostgresStorage.h"

namespace vela {
namespace server {

const StorageBackend& postgresStorageBackend() {
  static const StorageBackend backend{
      "postgres", [](const std::string& location) { return pg::isPostgresUri(location); },
      [](const std::string& location, std::size_t readerCount,
         std::size_t writerCount) -> std::unique_ptr<Storage> {
        return pg::PostgresStorage::openWhenReachable(location, readerCount, writerCount);
      },
      [](const std::string& location) -> std::unique_ptr<auth::KeyStore> {
        return std::make_unique<pg::PostgresKeyStore>(location);
      }};
  return backend;
}

}  // namespace server
}  // namespace vela
