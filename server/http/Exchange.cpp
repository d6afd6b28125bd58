#include "http/Exchange.h"

#include "http/JsonResponse.h"

namespace vela {
namespace server {

Outcome outcomeOf(const HttpResponse& response, std::string_view by, bool keepConnection) {
  Outcome outcome;
  outcome.keepConnection = keepConnection;
  outcome.answeredBy = by;
  outcome.status = response.result_int();
  outcome.resultCode = envelopeCode(response.body());
  outcome.bodyBytes = response.body().size();
  outcome.body = response.body();
  return outcome;
}

void serveThrough(Exchange& inner, std::shared_ptr<HttpConnection> through, const Route& route,
                  HttpRequest request, Done done) {
  HttpConnection& connection = *through;
  inner.serve(connection, route, std::move(request),
              [through = std::move(through), done = std::move(done)](const Outcome& outcome) {
                done(outcome);
              });
}

}  // namespace server
}  // namespace vela
