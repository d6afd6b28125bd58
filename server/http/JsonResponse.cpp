#include "http/JsonResponse.h"

#include <boost/beast/http/field.hpp>
#include <utility>

namespace vela {
namespace server {

HttpResponse jsonResponse(unsigned status, std::string body, unsigned httpVersion, bool keepAlive) {
  namespace http = boost::beast::http;
  HttpResponse response{static_cast<http::status>(status), httpVersion};
  response.set(http::field::server, "velatable-server");
  response.set(http::field::content_type, "application/json");
  response.keep_alive(keepAlive);
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

}  // namespace server
}  // namespace vela
