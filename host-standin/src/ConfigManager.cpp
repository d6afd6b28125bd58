#include "vela/host/ConfigManager.h"

#include <cstdlib>

#include "TextConversion.h"

namespace vela {

VelaConfigManager& VelaConfigManager::getInstance() {
  // Never destroyed: calls still running while the process exits must not
  // reach a destroyed object.
  static VelaConfigManager* instance = new VelaConfigManager();
  return *instance;
}

VelaConfigManager::VelaConfigManager() {
  const char* fromEnvironment = std::getenv("VELATABLE_URL");
  tablestoreURL_ = detail::utf8ToUtf16(fromEnvironment != nullptr && *fromEnvironment != '\0'
                                           ? fromEnvironment
                                           : "http://127.0.0.1:8765");
}

std::u16string VelaConfigManager::tablestoreURL() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tablestoreURL_;
}

void VelaConfigManager::setTablestoreURL(const std::u16string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  tablestoreURL_ = url;
}

}  // namespace vela
