#include "storage/Database.h"

#include <stdexcept>

#include "storage/StorageBackend.h"

namespace vela {
namespace server {

std::unique_ptr<Storage> openStorage(const std::string& location, std::size_t readerCount) {
  for (const StorageBackend* backend : builtInBackends()) {
    if (backend->claims(location)) return backend->open(location, readerCount);
  }
  // Only the scheme: the rest of a URI may hold a password.
  throw std::runtime_error("this build has no storage backend for " +
                           std::string(uriScheme(location)) + ":// locations");
}

Database::Database(const std::string& location, std::size_t readerCount)
    : storage_(openStorage(location, readerCount)) {}

}  // namespace server
}  // namespace vela
