// RADOS takes rados:// locations (RadosUri.h).
#include "storage/StorageBackend.h"
#include "storage/keys/KeyStore.h"
#include "storage/rados/RadosCluster.h"
#include "storage/rados/RadosKeyStore.h"
#include "storage/rados/RadosStorage.h"
#include "storage/rados/RadosUri.h"

namespace vela {
namespace server {

const StorageBackend& radosStorageBackend() {
  static const StorageBackend backend{
      "rados", [](const std::string& location) { return rados::isRadosUri(location); },
      [](const std::string& location, std::size_t,
         std::size_t writerCount) -> std::unique_ptr<Storage> {
        return std::make_unique<rados::RadosStorage>(
            rados::RadosCluster::openWhenReachable(rados::parseRadosUri(location)), writerCount);
      },
      [](const std::string& location) -> std::unique_ptr<auth::KeyStore> {
        return std::make_unique<rados::RadosKeyStore>(
            rados::RadosCluster::openWhenReachable(rados::parseRadosUri(location)));
      }};
  return backend;
}

}  // namespace server
}  // namespace vela
