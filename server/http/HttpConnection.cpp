/*
 * Condenses a response into the facts its completion gets; the body and the answerer's name stay
 * views, so what they point to must outlive the outcome.
 */
#include "http/HttpConnection.h"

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

}  // namespace server
}  // namespace vela
