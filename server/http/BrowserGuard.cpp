/*
 * Checks the Host and Origin headers of each request before anything it wraps sees it. refusalOf
 * returns the reason for a refusal or nothing; serve passes the request on when there is none, and
 * otherwise logs and sends a 403 itself.
 */
#include "http/BrowserGuard.h"

#include <boost/beast/http/field.hpp>
#include <chrono>
#include <optional>

#include "http/JsonResponse.h"
#include "protocol/Envelope.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace {

namespace http = boost::beast::http;

std::optional<std::string> refusalOf(const HostPolicy& policy, const HttpRequest& request) {
  const std::string_view host = toStd(request[http::field::host]);
  // No Host at all is HTTP/1.0 (the session refuses it in 1.1): a load
  // balancer's health check, say; a browser always names the host.
  const bool named = request.find(http::field::host) != request.end();
  // A Host that is present but empty still has to pass the policy; only a missing one skips it.
  if (named && !policy.hostAllowed(host)) {
    return "the Host header " + quoted(host) +
           " names neither this service's address, localhost nor a name given by --allow-host";
  }
  // A request without an Origin, or one that changes nothing, is not held to this check.
  const auto origin = request.find(http::field::origin);
  if (origin != request.end() && isStateChanging(toStd(request.method_string())) &&
      !policy.sameOrigin(toStd(origin->value()), host)) {
    // The refused origin is quoted back so that the client can see which page was meant.
    return "a write from the page at " + quoted(toStd(origin->value())) +
           " is refused: only pages this service served may write through a browser";
  }
  return std::nullopt;
}

}  // namespace

void BrowserGuard::serve(HttpConnection& connection, const Route& route, HttpRequest request,
                         Done done) {
  const std::optional<std::string> reason = refusalOf(policy_, request);
  if (!reason) return passOn(connection, route, std::move(request), std::move(done));
  HttpResponse refusal = jsonResponse(403, refusalEnvelope(ResultCode::Forbidden, *reason),
                                      request.version(), request.keep_alive());
  if (log_) {
    // Recorded before the send, which moves the body away. The duration is given as zero, not
    // measured.
    log_->record(toStd(request.method_string()), toStd(request.target()), 403, refusal.body(),
                 std::chrono::microseconds(0));
  }
  connection.send(std::move(refusal), answeredBy::kService, std::move(done));
}

}  // namespace server
}  // namespace vela
