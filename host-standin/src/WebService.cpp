#include "vela/host/WebService.h"

#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "TextConversion.h"
#include "vela/host/ConfigManager.h"

namespace vela {
namespace {

constexpr char kResultCodeHeader[] = "X-Vela-Result-Code";

// Log descriptions are built on every call: from moved members, since an
// initializer list would copy each of them.
using Members = std::vector<std::pair<utility::string_t, web::json::value>>;

// The base address as the client gives it ends in "/", the path begins with
// one: the log shows the address the request went to, with a single slash.
std::string requestUrl(const std::u16string& baseAddress, const std::u16string& path) {
  std::u16string url = baseAddress;
  if (!url.empty() && url.back() == u'/' && !path.empty() && path.front() == u'/') url.pop_back();
  return detail::utf16ToUtf8(url + path);
}

// A number when the header holds one, as the answer's "code" is; else the text.
web::json::value resultCode(const std::string& header) {
  int64_t code = 0;
  const auto [end, error] = std::from_chars(header.data(), header.data() + header.size(), code);
  if (error == std::errc() && end == header.data() + header.size())
    return web::json::value::number(code);
  return web::json::value::string(header);
}

}  // namespace

std::shared_ptr<web::http::http_request> VelaWebService::CreateRequest(
    web::http::method method, const std::u16string& path, const web::json::value& body) {
  auto request = std::make_shared<web::http::http_request>(std::move(method));
  request->set_request_uri(web::uri(detail::utf16ToUtf8(path)));
  request->headers().add(web::http::header_names::accept, U("application/json"));
  const std::string credential = VelaConfigManager::getInstance().credential();
  if (!credential.empty())
    request->headers().add(web::http::header_names::authorization, "Bearer " + credential);
  request->set_body(body);
  return request;
}

web::json::value VelaWebServiceUtils::GenericApiRequest(const web::http::method& method,
                                                        const std::u16string& baseAddress,
                                                        const std::u16string& path) {
  Members members;
  members.reserve(2);
  members.emplace_back(U("method"), web::json::value::string(method));
  members.emplace_back(U("url"), web::json::value::string(requestUrl(baseAddress, path)));
  return web::json::value::object(std::move(members));
}

web::json::value VelaWebServiceUtils::GenericApiResponse(const web::http::http_response& response,
                                                         const web::http::method& method,
                                                         const std::u16string& baseAddress,
                                                         const std::u16string& path,
                                                         const std::u16string& body) {
  Members members;
  members.reserve(5);
  members.emplace_back(U("body"), web::json::value::string(detail::utf16ToUtf8(body)));
  // The service's result code, which its header carries on every answer: a
  // refusal under status 200 then differs from a success in the log.
  if (response.status_code() == web::http::status_codes::OK) {
    const auto code = response.headers().find(kResultCodeHeader);
    if (code != response.headers().end()) members.emplace_back(U("code"), resultCode(code->second));
  }
  members.emplace_back(U("method"), web::json::value::string(method));
  members.emplace_back(U("status"),
                       web::json::value::number(static_cast<int32_t>(response.status_code())));
  members.emplace_back(U("url"), web::json::value::string(requestUrl(baseAddress, path)));
  return web::json::value::object(std::move(members));
}

}  // namespace vela
