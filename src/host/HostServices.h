// The library's one doorway to the host's libraries: every host call that an
// operation makes goes through here, so another host changes only this file.
#pragma once

#include <cpprest/http_msg.h>
#include <cpprest/json.h>

#include <memory>
#include <string>

namespace vela {
namespace host {

// The calling thread's last error.
void clearLastError();
void setExceptionError(const std::u16string& message);

// Read anew on every call.
std::u16string tablestoreURL();
// The owner identifier of the current application object; asked anew each
// call.
std::u16string owner();

std::shared_ptr<web::http::http_request> createRequest(const web::http::method& method,
                                                       const std::u16string& path,
                                                       const web::json::value& body);

// The lines of the log; each already carries the tag.
void logRequest(const web::http::method& method, const std::u16string& base,
                const std::u16string& path);
void logResponse(const web::http::http_response& response, const web::http::method& method,
                 const std::u16string& base, const std::u16string& path,
                 const std::u16string& body);
void logFailureStatus(const char16_t* prefix, int32_t status);
void logException(const char* file, int32_t line, const char* function,
                  const std::u16string& message);

// A narrow exception message as the host shows it.
std::u16string exceptionText(const char* what);

}  // namespace host
}  // namespace vela
