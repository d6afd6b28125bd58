#include "HostSetup.h"

#include <memory>

#include "Workload.h"
#include "vela/host/Application.h"
#include "vela/host/ConfigManager.h"
#include "vela/host/LogManager.h"

namespace vela {
namespace bench {
namespace {

class QuietLogger final : public ILogManager {
 public:
  void Log(const std::u16string&) override {}
  void LogWarning(const std::u16string&) override {}
  void LogError(const std::u16string&) override {}
  void LogWithLocation(const char*, int32_t, const char*, const std::u16string&,
                       const std::u16string&) override {}
};

}  // namespace

void installHost(const std::u16string& serviceAddress) {
  pointLibraryAt(serviceAddress);
  IApplication::Set(std::make_shared<VelaApplication>(u"bench", u"1", kOwner));
  ILogManager::Set(std::make_shared<QuietLogger>());
}

void pointLibraryAt(const std::u16string& serviceAddress) {
  VelaConfigManager::getInstance().setTablestoreURL(serviceAddress);
}

}  // namespace bench
}  // namespace vela
