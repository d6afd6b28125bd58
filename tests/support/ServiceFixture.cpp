#include "ServiceFixture.h"

#include <cpprest/asyncrt_utils.h>

#include "vela/host/ConfigManager.h"

namespace vela {
namespace testing {

void ServiceFixture::SetUp() {
  ILogManager::Set(logger_);
  IApplication::Set(application_);
  savedAddress_ = VelaConfigManager::getInstance().tablestoreURL();
  VelaConfigManager::getInstance().setTablestoreURL(service_.baseAddress());
  VelaErrorInfoManager::getInstance().SetLastError(currentThreadId(), std::u16string(),
                                                   ErrorTypeNone);
}

void ServiceFixture::TearDown() {
  VelaConfigManager::getInstance().setTablestoreURL(savedAddress_);
  IApplication::Set(nullptr);
  ILogManager::Set(nullptr);
  VelaErrorInfoManager::getInstance().SetLastError(currentThreadId(), std::u16string(),
                                                   ErrorTypeNone);
}

LastError ServiceFixture::lastError() {
  return VelaErrorInfoManager::getInstance().GetLastError(currentThreadId());
}

void ServiceFixture::presetLastError(const std::u16string& message) {
  VelaErrorInfoManager::getInstance().SetLastError(currentThreadId(), message,
                                                   ErrorTypeStandardException);
}

std::string ServiceFixture::baseAddress() const { return toUtf8(service_.baseAddress()); }

std::string toUtf8(const std::u16string& text) { return utility::conversions::utf16_to_utf8(text); }

std::u16string toUtf16(const std::string& text) { return utility::conversions::utf8_to_utf16(text); }

}  // namespace testing
}  // namespace vela
