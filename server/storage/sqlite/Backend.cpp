// SQLite takes every location that is not a URI: a file path or ":memory:".
#include "storage/StorageBackend.h"
#include "storage/sqlite/SqliteKeyStore.h"
#include "storage/sqlite/SqliteStorage.h"
#include "storage/sqlite/SqliteTools.h"

#include <stdexcept>

namespace vela {
namespace server {

const StorageBackend& sqliteStorageBackend() {
  static const StorageBackend backend{
      "sqlite", [](const std::string& location) { return uriScheme(location).empty(); },
      // One writer: SQLite commits one transaction at a time.
      [](const std::string& location, std::size_t readerCount, std::size_t) -> std::unique_ptr<Storage> {
        return std::make_unique<SqliteStorage>(location, readerCount);
      },
      [](const std::string& location) -> std::unique_ptr<auth::KeyStore> {
        // Beside the store's file, in a file of their own (SqliteKeyStore.h).
        if (location == ":memory:")
          throw std::runtime_error("keys need a database that lasts: --db :memory: keeps none");
        return std::make_unique<SqliteKeyStore>(location + ".keys");
      },
      backupSqliteStore, checkSqliteStore};
  return backend;
}

}  // namespace server
}  // namespace vela
