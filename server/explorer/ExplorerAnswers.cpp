#include "explorer/ExplorerAnswers.h"

#include <boost/beast/http/field.hpp>

#include "http/JsonResponse.h"
#include "protocol/Envelope.h"

namespace vela {
namespace server {
namespace {

// Nothing but this service: no other origin for scripts, styles, images,
// connections or frames, no inline script, and no framing by another page.
// Its own frames are the downloads its service worker answers.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; frame-src 'self'; form-action 'none'; frame-ancestors 'none'; "
    "base-uri 'none'";

}  // namespace

void secure(HttpResponse& response) {
  response.set("Content-Security-Policy", kContentSecurityPolicy);
  response.set("X-Content-Type-Options", "nosniff");
  response.set("X-Frame-Options", "DENY");
  response.set("Referrer-Policy", "no-referrer");
  response.set(boost::beast::http::field::cache_control, "no-store");
}

HttpResponse explorerRefusal(const HttpRequest& request, unsigned status, ResultCode code,
                             std::string_view message) {
  HttpResponse response = jsonResponse(status, refusalEnvelope(code, message), request.version(),
                                       request.keep_alive());
  secure(response);
  return response;
}

HttpResponse explorerSuccess(const HttpRequest& request, std::string_view dataJson) {
  HttpResponse response =
      jsonResponse(200, successEnvelope(dataJson), request.version(), request.keep_alive());
  secure(response);
  return response;
}

}  // namespace server
}  // namespace vela
