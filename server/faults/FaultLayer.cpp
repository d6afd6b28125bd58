/*
 * Puts scripted faults between the service and the client as one layer of the chain. For a service
 * route, serve takes a rule from the plan, waits out its delay and calls apply, which either sends
 * a made-up answer or lets the inner layers run. In the second case the connection is wrapped in a
 * SpoilingConnection, whose send counts the answer, spoils it as the rule says and writes it to
 * the stream. Requests without a rule are wrapped too, so that their answers are counted.
 */
#include "faults/FaultLayer.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/field.hpp>
#include <memory>
#include <optional>

#include "faults/WireSend.h"
#include "http/JsonResponse.h"
#include "protocol/QueryParameters.h"

namespace vela {
namespace server {
namespace {

HttpResponse madeUpAnswer(const HttpRequest& request, const FaultRule& rule) {
  namespace http = boost::beast::http;
  HttpResponse response{static_cast<http::status>(rule.status), request.version()};
  response.set(http::field::server, "velatable-server");
  response.set(http::field::content_type, rule.contentType);
  response.keep_alive(request.keep_alive());
  response.body() = rule.body;
  // Derives Content-Length from the body, so it has to come after the body is set.
  response.prepare_payload();
  return response;
}

// How the rule spoils an answer on the wire; nullptr for whole.
WirePlan planFor(const HttpResponse& response, const FaultRule* rule) {
  const SerialisedAnswer serialised = serialise(response);
  WirePlan plan;
  plan.bytes = serialised.bytes;
  // Starts as a plan that sends everything; a rule then changes just the fields it spoils.
  plan.cutAfter = plan.bytes.size();
  plan.keepAlive = response.keep_alive();
  if (!rule) return plan;
  switch (rule->kind) {
    case FaultKind::ResetAfterHeaders:
      // The client gets the full headers, with the Content-Length they carry, and then a reset
      // instead of the body.
      plan.cutAfter = serialised.headerBytes;
      plan.ending = WirePlan::Ending::Reset;
      break;
    case FaultKind::CloseMidBody:
      // Half the body, rounded down: 200 header bytes and a body of 75 cut after byte 237. A body
      // of one byte is cut right after the headers.
      plan.cutAfter = serialised.headerBytes + response.body().size() / 2;
      plan.ending = WirePlan::Ending::Close;
      break;
    case FaultKind::Trickle:
      plan.chunkBytes = rule->chunkBytes;
      plan.interval = rule->interval;
      break;
    case FaultKind::Delay:
    case FaultKind::Status:
      break;
  }
  return plan;
}

// Counts the service's answer and sends it as the rule says.
class SpoilingConnection : public ForwardingConnection {
 public:
  SpoilingConnection(HttpConnection& inner, AnswerStats& stats, AnswerBudget& answers,
                     std::string method, std::optional<FaultRule> rule)
      : ForwardingConnection(inner),
        stats_(stats),
        answers_(answers),
        method_(std::move(method)),
        rule_(std::move(rule)) {}

  // The order matters here. The answer is counted as the service gave it, and its headers are
  // settled before planFor turns it into bytes, because later changes would not reach the wire.
  void send(HttpResponse answer, std::string_view by, Done done) override {
    stats_.recordAnswer(method_, answer.result_int(), answer.body());
    if (!keepsOpen()) answer.keep_alive(false);
    guardHeaders(answer);
    // Shared with the completion handler, which needs the response for the outcome after the bytes
    // are sent.
    auto response = std::make_shared<HttpResponse>(std::move(answer));
    WirePlan plan = planFor(*response, rule_ ? &*rule_ : nullptr);
    // Holds the full serialised size, even when the rule cuts the answer short. The size has to be
    // read before the plan is moved into sendOnWire.
    auto held = std::make_shared<AnswerBudget::Reservation>(answers_.hold(plan.bytes.size()));
    sendOnWire(stream(), limits().writeTimeout, std::move(plan),
               [response, held, by, done = std::move(done)](bool keepConnection) {
                 // The room is given back before done runs, so whatever done starts next finds it
                 // free.
                 held->release();
                 done(outcomeOf(*response, by, keepConnection));
               });
  }

 private:
  AnswerStats& stats_;
  AnswerBudget& answers_;
  std::string method_;
  std::optional<FaultRule> rule_;
};

}  // namespace

void FaultLayer::serve(HttpConnection& connection, const Route& route, HttpRequest request,
                       Done done) {
  // Admin requests and other scopes go by untouched: they use up no rule and are not counted.
  if (route.scope != Scope::Service) {
    return passOn(connection, route, std::move(request), std::move(done));
  }
  // Counts the rule down at once, so a request still waiting out its delay has already used its
  // turn.
  std::optional<FaultRule> rule =
      plan_.take(toStd(request.method_string()), pathOf(toStd(request.target())));
  if (!rule) return serviceAnswer(connection, route, std::move(request), nullptr, std::move(done));

  stats_.recordFault();
  if (rule->delay.count() == 0) {
    return apply(connection, route, std::move(request), *rule, std::move(done));
  }
  // The timer runs on the connection's thread, where done must be called.
  auto timer = std::make_shared<boost::asio::steady_timer>(connection.stream().get_executor(),
                                                           rule->delay);
  // The handler owns the request, the rule and the timer until the wait ends. The connection and
  // route are captured by reference and must live until done is called. A cancelled wait is
  // treated like an elapsed one.
  auto waiting = std::make_shared<HttpRequest>(std::move(request));
  timer->async_wait([this, &connection, &route, timer, waiting, rule = std::move(*rule),
                     done = std::move(done)](boost::system::error_code) mutable {
    apply(connection, route, std::move(*waiting), rule, std::move(done));
  });
}

void FaultLayer::apply(HttpConnection& connection, const Route& route, HttpRequest request,
                       const FaultRule& rule, Done done) {
  if (rule.kind == FaultKind::Status) {
    // Made up in place of the service's answer: the request is not carried out.
    HttpResponse response = madeUpAnswer(request, rule);
    // Sent on the plain connection and not through a SpoilingConnection, so it shows in
    // faultsApplied but not among the counted answers.
    return connection.send(std::move(response), answeredBy::kFault, std::move(done));
  }
  // The other faults carry the request out and spoil only its answer, the
  // hardest case for a client: the change happened, the answer was lost.
  serviceAnswer(connection, route, std::move(request), &rule, std::move(done));
}

void FaultLayer::serviceAnswer(HttpConnection& connection, const Route& route, HttpRequest request,
                               const FaultRule* spoiled, Done done) {
  // The rule is copied because the reference points into serve's local or the timer's handler,
  // either of which may be gone when the service answers. The method is copied before the request
  // is moved on below.
  auto spoiling = std::make_shared<SpoilingConnection>(
      connection, stats_, answers_, std::string(toStd(request.method_string())),
      spoiled ? std::optional<FaultRule>(*spoiled) : std::nullopt);
  serveThrough(inner(), std::move(spoiling), route, std::move(request), std::move(done));
}

}  // namespace server
}  // namespace vela
