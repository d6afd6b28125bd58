/*
 * Serves a connection's requests while a fault plan shapes some of the answers. Admin paths are
 * answered first; for the others serve takes a rule from the plan, waits out its delay if it has
 * one, and hands over to apply. A status rule is answered on the spot, and the other kinds go
 * through serviceAnswer, which counts the real answer before it is sent. Every path ends in
 * sendOnWire with a WirePlan that says which bytes go out and how the sending ends.
 */
#include "faults/FaultInjectingExchange.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/field.hpp>
#include <memory>

#include "faults/WireSend.h"
#include "http/OnConnectionThread.h"

namespace vela {
namespace server {
namespace {

// A plan that cuts nothing: cutAfter is the full length, so the faults below need to change just
// the fields they spoil.
WirePlan whole(const HttpResponse& response) {
  WirePlan plan;
  plan.bytes = serialise(response).bytes;
  plan.cutAfter = plan.bytes.size();
  plan.keepAlive = response.keep_alive();
  return plan;
}

HttpResponse madeUpAnswer(const HttpRequest& request, const FaultRule& rule) {
  namespace http = boost::beast::http;
  HttpResponse response{static_cast<http::status>(rule.status), request.version()};
  response.set(http::field::server, "velatable-server");
  response.set(http::field::content_type, rule.contentType);
  response.keep_alive(request.keep_alive());
  response.body() = rule.body;
  // Must follow the setting of the body, since it derives Content-Length from the body's size.
  response.prepare_payload();
  return response;
}

}  // namespace

void FaultInjectingExchange::serve(HttpStream& stream, HttpRequest request, Done done) {
  const std::string_view target = toStd(request.target());
  const std::string_view path = target.substr(0, target.find('?'));
  // Checked before the plan is asked, so an admin request uses up no rule, and a rule that catches
  // every path can still be cleared.
  if (AdminEndpoints::isAdminPath(path)) {
    return sendOnWire(stream, whole(admin_.handle(request)), std::move(done));
  }
  // Taking the rule already counts this request against it, before any delay has passed.
  std::optional<FaultRule> rule = plan_.take(toStd(request.method_string()), path);
  if (!rule) {
    return serviceAnswer(stream, std::move(request),
                         [&stream, done = std::move(done)](HttpResponse response) mutable {
                           sendOnWire(stream, whole(response), std::move(done));
                         });
  }

  stats_.recordFault();
  // A delay can go with any kind of fault, so a status rule with 500 ms waits first and then gives
  // its made-up answer.
  if (rule->delay.count() == 0) return apply(stream, std::move(request), *rule, std::move(done));
  // The timer runs on the connection's thread, where done must be called.
  auto timer = std::make_shared<boost::asio::steady_timer>(stream.get_executor(), rule->delay);
  // The handler holds the request and the timer itself, which keeps both alive until the wait
  // ends. The stream and this object are held by reference and must outlive it. The error code is
  // ignored, so a cancelled wait also goes on to apply.
  auto waiting = std::make_shared<HttpRequest>(std::move(request));
  timer->async_wait([this, &stream, timer, waiting, rule = std::move(*rule),
                     done = std::move(done)](boost::system::error_code) mutable {
    apply(stream, std::move(*waiting), rule, std::move(done));
  });
}

void FaultInjectingExchange::apply(HttpStream& stream, HttpRequest request, const FaultRule& rule,
                                   Done done) {
  // Such an answer raises faultsApplied but not requests, as it does not pass through
  // serviceAnswer.
  if (rule.kind == FaultKind::Status) {
    // Made up in place of the service's answer: the request is not carried out.
    return sendOnWire(stream, whole(madeUpAnswer(request, rule)), std::move(done));
  }
  // The other faults carry the request out and spoil only its answer, the
  // hardest case for a client: the change happened, the answer was lost.
  serviceAnswer(stream, std::move(request),
                [&stream, kind = rule.kind, chunkBytes = rule.chunkBytes,
                 interval = rule.interval, done = std::move(done)](HttpResponse response) mutable {
                  // Serialised here for headerBytes, the offset where the body begins; the cuts
                  // below are measured from it.
                  const SerialisedAnswer serialised = serialise(response);
                  WirePlan plan = whole(response);
                  switch (kind) {
                    case FaultKind::ResetAfterHeaders:
                      plan.cutAfter = serialised.headerBytes;
                      plan.ending = WirePlan::Ending::Reset;
                      break;
                    case FaultKind::CloseMidBody:
                      // Half the body, rounded down: with 120 header bytes and a body of 51, the
                      // cut falls after byte 145. An empty body leaves the headers alone.
                      plan.cutAfter = serialised.headerBytes + response.body().size() / 2;
                      plan.ending = WirePlan::Ending::Close;
                      break;
                    case FaultKind::Trickle:
                      plan.chunkBytes = chunkBytes;
                      plan.interval = interval;
                      break;
                    // A delay has already been waited out in serve, so the answer goes out whole.
                    case FaultKind::Delay:
                    case FaultKind::Status:
                      break;
                  }
                  sendOnWire(stream, std::move(plan), std::move(done));
                });
}

void FaultInjectingExchange::serviceAnswer(HttpStream& stream, HttpRequest request,
                                           std::function<void(HttpResponse)> next) {
  // Copied before the request is moved into the service, because the count is made when the answer
  // comes back.
  std::string method(toStd(request.method_string()));
  service_.handle(std::move(request),
                  onConnectionThread(stream, [this, method = std::move(method),
                                              next = std::move(next)](HttpResponse response) {
                    stats_.recordAnswer(method, response.result_int(), response.body());
                    next(std::move(response));
                  }));
}

}  // namespace server
}  // namespace vela
