/*
 * Fills the library's process-wide host settings: installHost sets the address, application and
 * logger together, while pointLibraryAt changes the address alone and can be called again between
 * measurements.
 */
#include "HostSetup.h"

#include <memory>

#include "Workload.h"
#include "vela/host/Application.h"
#include "vela/host/ConfigManager.h"
#include "vela/host/LogManager.h"

namespace vela {
namespace bench {
void installHost(const std::u16string& serviceAddress) {
  pointLibraryAt(serviceAddress);
  IApplication::Set(std::make_shared<VelaApplication>(u"bench", u"1", kOwner));
  ILogManager::Set(std::make_shared<vela::NullLogManager>());
}

void pointLibraryAt(const std::u16string& serviceAddress) {
  VelaConfigManager::getInstance().setTablestoreURL(serviceAddress);
}

}  // namespace bench
}  // namespace vela
