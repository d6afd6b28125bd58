// SQLite takes every location that is not a URI: a file path or ":memory:".
#include "storage/StorageBackend.h"
#include "storage/sqlite/SqliteStorage.h"

namespace vela {
namespace server {

const StorageBackend& sqliteStorageBackend() {
  static const StorageBackend backend{
      "sqlite", [](const std::string& location) { return uriScheme(location).empty(); },
      // One writer: SQLite commits one transaction at a time.
      [](const std::string& location, std::size_t readerCount, std::size_t) -> std::unique_ptr<Storage> {
        return std::make_unique<SqliteStorage>(location, readerCount);
      }};
  return backend;
}

}  // namespace server
}  // namespace vela
