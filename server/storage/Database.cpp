#include "storage/Database.h"

#include "storage/sqlite/SqliteStorage.h"

namespace vela {
namespace server {

Database::Database(const std::string& location, std::size_t readerCount)
    : storage_(std::make_unique<SqliteStorage>(location, readerCount)) {}

}  // namespace server
}  // namespace vela
