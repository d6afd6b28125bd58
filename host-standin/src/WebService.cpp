#include "vela/host/WebService.h"

#include <utility>
#include <vector>

#include "TextConversion.h"

namespace vela {
namespace {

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

}  // namespace

std::shared_ptr<web::http::http_request> VelaWebService::CreateRequest(
    web::http::method method, const std::u16string& path, const web::json::value& body) {
  auto request = std::make_shared<web::http::http_request>(std::move(method));
  request->set_request_uri(web::uri(detail::utf16ToUtf8(path)));
  request->headers().add(web::http::header_names::accept, U("application/json"));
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
  members.reserve(4);
  members.emplace_back(U("body"), web::json::value::string(detail::utf16ToUtf8(body)));
  members.emplace_back(U("method"), web::json::value::string(method));
  members.emplace_back(U("status"),
                       web::json::value::number(static_cast<int32_t>(response.status_code())));
  members.emplace_back(U("url"), web::json::value::string(requestUrl(baseAddress, path)));
  return web::json::value::object(std::move(members));
}

}  // namespace vela
