#include "faults/FaultInjectingExchange.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/field.hpp>
#include <memory>

#include "faults/WireSend.h"

namespace vela {
namespace server {
namespace {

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
  response.prepare_payload();
  return response;
}

}  // namespace

void FaultInjectingExchange::serve(HttpStream& stream, HttpRequest request, Done done) {
  const std::string_view target = toStd(request.target());
  const std::string_view path = target.substr(0, target.find('?'));
  if (AdminEndpoints::isAdminPath(path)) {
    return sendOnWire(stream, whole(admin_.handle(request)), std::move(done));
  }
  const std::optional<FaultRule> rule = plan_.take(toStd(request.method_string()), path);
  if (!rule) return sendOnWire(stream, whole(serviceAnswer(request)), std::move(done));

  stats_.recordFault();
  if (rule->delay.count() == 0) return apply(stream, request, *rule, std::move(done));
  // The timer runs on the connection's strand, where done must be called.
  auto timer = std::make_shared<boost::asio::steady_timer>(stream.get_executor(), rule->delay);
  auto waiting = std::make_shared<HttpRequest>(std::move(request));
  timer->async_wait([this, &stream, timer, waiting, rule = *rule,
                     done = std::move(done)](boost::system::error_code) mutable {
    apply(stream, *waiting, rule, std::move(done));
  });
}

void FaultInjectingExchange::apply(HttpStream& stream, const HttpRequest& request,
                                   const FaultRule& rule, Done done) {
  if (rule.kind == FaultKind::Status) {
    // Made up in place of the service's answer: the request is not carried out.
    return sendOnWire(stream, whole(madeUpAnswer(request, rule)), std::move(done));
  }
  // The other faults carry the request out and spoil only its answer, the
  // hardest case for a client: the change happened, the answer was lost.
  const HttpResponse response = serviceAnswer(request);
  const SerialisedAnswer serialised = serialise(response);
  WirePlan plan = whole(response);
  switch (rule.kind) {
    case FaultKind::ResetAfterHeaders:
      plan.cutAfter = serialised.headerBytes;
      plan.ending = WirePlan::Ending::Reset;
      break;
    case FaultKind::CloseMidBody:
      plan.cutAfter = serialised.headerBytes + response.body().size() / 2;
      plan.ending = WirePlan::Ending::Close;
      break;
    case FaultKind::Trickle:
      plan.chunkBytes = rule.chunkBytes;
      plan.interval = rule.interval;
      break;
    case FaultKind::Delay:
    case FaultKind::Status:
      break;
  }
  sendOnWire(stream, std::move(plan), std::move(done));
}

HttpResponse FaultInjectingExchange::serviceAnswer(const HttpRequest& request) {
  HttpResponse response = service_.handle(request);
  stats_.recordAnswer(toStd(request.method_string()), response.result_int(), response.body());
  return response;
}

}  // namespace server
}  // namespace vela
