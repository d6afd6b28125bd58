#include "vela/host/WebService.h"

#include "TextConversion.h"

namespace vela {
namespace {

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
  return web::json::value::object({
      {U("method"), web::json::value::string(method)},
      {U("url"), web::json::value::string(requestUrl(baseAddress, path))},
  });
}

web::json::value VelaWebServiceUtils::GenericApiResponse(const web::http::http_response& response,
                                                         const web::http::method& method,
                                                         const std::u16string& baseAddress,
                                                         const std::u16string& path,
                                                         const std::u16string& body) {
  return web::json::value::object({
      {U("body"), web::json::value::string(detail::utf16ToUtf8(body))},
      {U("method"), web::json::value::string(method)},
      {U("status"), web::json::value::number(static_cast<int32_t>(response.status_code()))},
      {U("url"), web::json::value::string(requestUrl(baseAddress, path))},
  });
}

}  // namespace vela
