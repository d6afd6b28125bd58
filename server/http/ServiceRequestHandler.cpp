#include "http/ServiceRequestHandler.h"

#include <boost/beast/http/field.hpp>
#include <utility>

#include "http/JsonResponse.h"

namespace vela {
namespace server {

namespace http = boost::beast::http;

HttpResponse ServiceRequestHandler::handle(const HttpRequest& request) {
  Answer answer =
      service_.answer(toStd(request.method_string()), toStd(request.target()), request.body());
  HttpResponse response =
      jsonResponse(answer.status, std::move(answer.body), request.version(), request.keep_alive());
  if (!answer.allow.empty()) response.set(http::field::allow, answer.allow);
  return response;
}

}  // namespace server
}  // namespace vela
