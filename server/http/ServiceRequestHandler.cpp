/*
 * Answers a request either at once, for the health path, or through the table service, whose
 * completion builds the response whenever the answer comes. The request moves into shared state
 * that the completion owns, and the response takes its HTTP version and keep-alive wish from
 * there. The handler itself must outlive every pending answer, because the completion reads its
 * stopping flag.
 */
#include "http/ServiceRequestHandler.h"

#include <boost/beast/http/field.hpp>
#include <memory>
#include <utility>

#include "http/JsonResponse.h"
#include "http/KeyFields.h"
#include "protocol/Envelope.h"

namespace vela {
namespace server {

namespace http = boost::beast::http;

namespace {

HttpResponse toResponse(Answer answer, unsigned version, bool keepAlive) {
  HttpResponse response = jsonResponse(answer.status, std::move(answer.body), version, keepAlive);
  if (!answer.allow.empty()) response.set(http::field::allow, answer.allow);
  return response;
}

std::string_view pathOf(const HttpRequest& request) {
  const std::string_view target = toStd(request.target());
  // Without a '?' find gives npos and substr keeps the whole target; "/__admin/health?x=1" yields
  // "/__admin/health".
  return target.substr(0, target.find('?'));
}

}  // namespace

HttpResponse healthResponse(const HttpRequest& request) {
  Answer answer{200, successEnvelope(R"({"status":"ok"})"), {}};
  if (request.method() != http::verb::get) {
    answer = {405, refusalEnvelope(ResultCode::BadRequest, "the path takes GET"), "GET"};
  }
  return toResponse(std::move(answer), request.version(), request.keep_alive());
}

void ServiceRequestHandler::handle(HttpRequest request, Respond respond) {
  if (pathOf(request) == kHealthPath) return respond(healthResponse(request));
  // The service reads the method, target and body as views: the request
  // stays here, in the completion's state, until the answer has come.
  auto held = std::make_shared<HttpRequest>(std::move(request));
  // Bound to the request itself, not to the pointer: held is moved into the completion within the
  // same call that takes these views, and the order of evaluating arguments is not fixed.
  const HttpRequest& view = *held;
  std::optional<std::string> keyOwner;
  // With authentication off the owner stays empty even if the request carries such a field.
  if (withKeys_) keyOwner = keyOwnerOf(view);
  service_.answer(toStd(view.method_string()), toStd(view.target()), view.body(), keyOwner,
                  [this, held = std::move(held), respond = std::move(respond)](Answer answer) {
                    // Read when the answer arrives, so a stop that began while the service was
                    // working still closes the connection.
                    const bool keepAlive = held->keep_alive() && !stopping_.load();
                    respond(toResponse(std::move(answer), held->version(), keepAlive));
                  });
}

}  // namespace server
}  // namespace vela
