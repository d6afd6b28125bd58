#include "storage/Database.h"

#include "storage/postgres/ConnectionUri.h"
#include "storage/postgres/PostgresStorage.h"
#include "storage/sqlite/SqliteStorage.h"

namespace vela {
namespace server {

namespace {

std::unique_ptr<Storage> open(const std::string& location, std::size_t readerCount) {
  if (pg::isPostgresUri(location)) {
    return pg::PostgresStorage::openWhenReachable(location, readerCount);
  }
  return std::make_unique<SqliteStorage>(location, readerCount);
}

}  // namespace

Database::Database(const std::string& location, std::size_t readerCount)
    : storage_(open(location, readerCount)) {}

}  // namespace server
}  // namespace vela
