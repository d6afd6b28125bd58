// PostgreSQL takes libpq's two URI schemes.
#include "storage/StorageBackend.h"
#include "storage/postgres/ConnectionUri.h"
#include "storage/postgres/PostgresStorage.h"

namespace vela {
namespace server {

// The local static is built once, on the first call, and every later call returns the same object.
// The location test looks at the URI's scheme alone, so choosing this backend opens no connection.
const StorageBackend& postgresStorageBackend() {
  static const StorageBackend backend{
      "postgres", [](const std::string& location) { return pg::isPostgresUri(location); },
      [](const std::string& location, std::size_t readerCount) -> std::unique_ptr<Storage> {
        return pg::PostgresStorage::openWhenReachable(location, readerCount);
      }};
  return backend;
}

}  // namespace server
}  // namespace vela
