#include "host/HostServices.h"

#include "vela/host/Application.h"
#include "vela/host/ConfigManager.h"
#include "vela/host/ErrorInfoManager.h"
#include "vela/host/LogManager.h"
#include "vela/host/Utils.h"
#include "vela/host/WebService.h"

namespace vela {
namespace host {
namespace {

constexpr char16_t kTag[] = u"[VELASDK]";

std::u16string tagged(const web::json::value& description) {
  return kTag + utility::conversions::utf8_to_utf16(description.serialize());
}

}  // namespace

void clearLastError() {
  VelaErrorInfoManager::getInstance().SetLastError(currentThreadId(), std::u16string(),
                                                   ErrorTypeNone);
}

void setExceptionError(const std::u16string& message) {
  VelaErrorInfoManager::getInstance().SetLastError(currentThreadId(), message,
                                                   ErrorTypeStandardException);
}

std::u16string tablestoreURL() { return VelaConfigManager::getInstance().tablestoreURL(); }

std::u16string owner() { return IApplication::Get()->GetOwner(); }

std::shared_ptr<web::http::http_request> createRequest(const web::http::method& method,
                                                       const std::u16string& path,
                                                       const web::json::value& body) {
  return VelaWebService::CreateRequest(method, path, body);
}

void logRequest(const web::http::method& method, const std::u16string& base,
                const std::u16string& path) {
  ILogManager::Get()->Log(tagged(VelaWebServiceUtils::GenericApiRequest(method, base, path)));
}

void logResponse(const web::http::http_response& response, const web::http::method& method,
                 const std::u16string& base, const std::u16string& path,
                 const std::u16string& body) {
  ILogManager::Get()->Log(
      tagged(VelaWebServiceUtils::GenericApiResponse(response, method, base, path, body)));
}

void logFailureStatus(const char16_t* prefix, int32_t status) {
  ILogManager::Get()->LogError(kTag + std::u16string(prefix) + utils::toWstring(status));
}

void logException(const char* file, int32_t line, const char* function,
                  const std::u16string& message) {
  ILogManager::Get()->LogWithLocation(file, line, function, message, kTag);
}

std::u16string exceptionText(const char* what) {
  return utils::toWstringTrimTrailingCarriageReturn(what != nullptr ? what : "");
}

}  // namespace host
}  // namespace vela
