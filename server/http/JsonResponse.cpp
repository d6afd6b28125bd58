#include "http/JsonResponse.h"

#include <boost/beast/http/field.hpp>
#include <string>
#include <utility>

#include "protocol/ResultCode.h"

namespace vela {
namespace server {

HttpResponse jsonResponse(unsigned status, std::string body, unsigned httpVersion, bool keepAlive) {
  namespace http = boost::beast::http;
  HttpResponse response{static_cast<http::status>(status), httpVersion};
  response.set(http::field::server, "velatable-server");
  response.set(http::field::content_type, "application/json");
  // The one place every envelope gets its code as a header, so that a
  // client can tell the reason without reading the body.
  if (const int code = envelopeCode(body); code != 0) {
    response.set(boost::beast::string_view(kResultCodeHeader.data(), kResultCodeHeader.size()),
                 std::to_string(code));
  }
  guardHeaders(response);
  response.keep_alive(keepAlive);
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

void guardHeaders(HttpResponse& response) {
  // Set once: a layer that sends again what an endpoint made keeps their order.
  if (response.find("X-Content-Type-Options") == response.end()) {
    response.set("X-Content-Type-Options", "nosniff");
  }
  if (response.find("Content-Security-Policy") == response.end()) {
    response.set("Content-Security-Policy", "default-src 'none'");
  }
}

int envelopeCode(std::string_view body) {
  // Every envelope is written by JsonWriter with "code" first, so the prefix
  // is exact; no JSON parse per answer.
  constexpr std::string_view kPrefix = "{\"code\":";
  if (body.substr(0, kPrefix.size()) != kPrefix) return 0;
  int code = 0;
  for (std::size_t i = kPrefix.size(); i < body.size() && i < kPrefix.size() + 9; ++i) {
    if (body[i] < '0' || body[i] > '9') return code;
    code = code * 10 + (body[i] - '0');
  }
  return code;
}

}  // namespace server
}  // namespace vela
