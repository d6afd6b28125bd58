// RADOS takes rados:// locations (RadosUri.h).
#include <stdexcept>

#include "storage/StorageBackend.h"
#include "storage/keys/KeyStore.h"
#include "storage/rados/RadosCluster.h"
#include "storage/rados/RadosUri.h"

namespace vela {
namespace server {
namespace {

// The start-up half of the backend: the location, the cluster, the pool
// and the layout are checked (and an instance id drawn) as a serving store
// will; the rows' units of work are not built yet, so the store refuses
// here, at start, rather than answer every request with an error.
[[noreturn]] void refuseToServe(const std::string& location) {
  const auto cluster = rados::RadosCluster::openWhenReachable(rados::parseRadosUri(location));
  throw std::runtime_error(
      "the RADOS pool is reachable and its layout is sound (instance " +
      std::to_string(cluster->instanceId()) +
      "), but this build's RADOS backend does not serve tables yet: its units of work are not "
      "built (docs/decisions/0022-rados-backend.md)");
}

}  // namespace

const StorageBackend& radosStorageBackend() {
  static const StorageBackend backend{
      "rados", [](const std::string& location) { return rados::isRadosUri(location); },
      [](const std::string& location, std::size_t, std::size_t) -> std::unique_ptr<Storage> {
        refuseToServe(location);
      },
      [](const std::string& location) -> std::unique_ptr<auth::KeyStore> {
        refuseToServe(location);
      }};
  return backend;
}

}  // namespace server
}  // namespace vela
