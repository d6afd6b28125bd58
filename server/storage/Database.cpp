/*
 * Opens the store through the backend that backendFor picks for the location; Database then owns
 * it, so a reference from storage() must not outlive the Database.
 */
#include "storage/Database.h"

#include "storage/StorageBackend.h"

namespace vela {
namespace server {

std::unique_ptr<Storage> openStorage(const std::string& location, std::size_t readerCount,
                                     std::size_t writerCount) {
  return backendFor(location).open(location, readerCount, writerCount);
}

Database::Database(const std::string& location, std::size_t readerCount, std::size_t writerCount)
    : storage_(openStorage(location, readerCount, writerCount)) {}

}  // namespace server
}  // namespace vela
