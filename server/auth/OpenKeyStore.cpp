/*
 * Opens the key store through the first built-in backend that claims the location, so their order
 * decides when several would; when none does, it throws.
 */
#include <stdexcept>

#include "auth/KeyStore.h"
#include "storage/StorageBackend.h"

namespace vela {
namespace server {
namespace auth {

std::unique_ptr<KeyStore> openKeyStore(const std::string& databaseLocation) {
  for (const StorageBackend* backend : builtInBackends()) {
    if (backend->claims(databaseLocation)) return backend->openKeys(databaseLocation);
  }
  throw std::runtime_error("this build has no storage backend for " +
                           std::string(uriScheme(databaseLocation)) + ":// locations");
}

}  // namespace auth
}  // namespace server
}  // namespace vela
