#include "storage/StorageBackend.h"
#include "storage/keys/KeyStore.h"

namespace vela {
namespace server {
namespace auth {

std::unique_ptr<KeyStore> openKeyStore(const std::string& databaseLocation) {
  return backendFor(databaseLocation).openKeys(databaseLocation);
}

}  // namespace auth
}  // namespace server
}  // namespace vela
