/*
 * Points the library's process-wide logger, application and base address at the fixture's own
 * objects for one test, then undoes that. The service is a member, so it is listening before SetUp
 * asks for its address and keeps running until after TearDown. The expected log lines are built
 * with the host's own description helpers, so tests compare against the same serialization.
 */
#include "ServiceFixture.h"

#include <cpprest/asyncrt_utils.h>

#include "vela/host/ConfigManager.h"
#include "vela/host/WebService.h"

namespace vela {
namespace testing {

void ServiceFixture::SetUp() {
  ILogManager::Set(logger_);
  IApplication::Set(application_);
  // Read before the address is overwritten, since TearDown restores this value.
  savedAddress_ = VelaConfigManager::getInstance().tablestoreURL();
  VelaConfigManager::getInstance().setTablestoreURL(service_.baseAddress());
  // The last error is kept by thread id, so this clears only the entry of the thread running the
  // test, and an error left by an earlier test can't show up in this one.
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

namespace {

constexpr char16_t kTag[] = u"[VELASDK]";

// The client's base URI as text: the parsed address gains the root path.
std::u16string clientBase(const ScriptedService& service) { return service.baseAddress() + u"/"; }

}  // namespace

std::u16string ServiceFixture::expectedRequestLine(const std::string& method,
                                                   const std::string& target) const {
  const auto description =
      VelaWebServiceUtils::GenericApiRequest(method, clientBase(service_), toUtf16(target));
  return kTag + toUtf16(description.serialize());
}

std::u16string ServiceFixture::expectedResponseLine(const std::string& method,
                                                    const std::string& target, int status,
                                                    const std::string& body) const {
  // The response carries only the status code; the body is passed to the description separately,
  // as text.
  const web::http::http_response response(static_cast<web::http::status_code>(status));
  const auto description = VelaWebServiceUtils::GenericApiResponse(
      response, method, clientBase(service_), toUtf16(target), toUtf16(body));
  return kTag + toUtf16(description.serialize());
}

std::string toUtf8(const std::u16string& text) { return utility::conversions::utf16_to_utf8(text); }

std::u16string toUtf16(const std::string& text) { return utility::conversions::utf8_to_utf16(text); }

}  // namespace testing
}  // namespace vela
