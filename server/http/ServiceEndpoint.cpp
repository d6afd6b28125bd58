#include "http/ServiceEndpoint.h"

#include <boost/beast/http/field.hpp>
#include <memory>
#include <utility>

#include "http/JsonResponse.h"
#include "http/KeyFields.h"
#include "http/OnConnectionThread.h"
#include "protocol/Envelope.h"

namespace vela {
namespace server {

namespace http = boost::beast::http;

namespace {

HttpResponse toResponse(Answer answer, const HttpRequest& request) {
  HttpResponse response =
      jsonResponse(answer.status, std::move(answer.body), request.version(), request.keep_alive());
  if (!answer.allow.empty()) response.set(http::field::allow, answer.allow);
  return response;
}

}  // namespace

void ServiceEndpoint::serve(HttpConnection& connection, const Route&, HttpRequest request, Done done) {
  // The service reads the method, target and body as views: the request
  // stays here, in the completion's state, until the answer has come.
  auto held = std::make_shared<HttpRequest>(std::move(request));
  const HttpRequest& view = *held;
  std::optional<std::string> keyOwner;
  if (withKeys_) keyOwner = keyOwnerOf(view);
  service_.answer(toStd(view.method_string()), toStd(view.target()), view.body(), keyOwner,
                  onConnectionThread<Answer>(
                      connection.stream(), [&connection, held = std::move(held),
                                            done = std::move(done)](Answer answer) mutable {
                        connection.send(toResponse(std::move(answer), *held),
                                        answeredBy::kService, std::move(done));
                      }));
}

HttpResponse healthAnswer(const HttpRequest& request) {
  Answer answer{200, successEnvelope(R"({"status":"ok"})"), {}};
  if (request.method() != http::verb::get) {
    answer = {405, refusalEnvelope(ResultCode::BadRequest, "the path takes GET"), "GET"};
  }
  return toResponse(std::move(answer), request);
}

}  // namespace server
}  // namespace vela
