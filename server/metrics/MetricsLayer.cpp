/*
 * Notes the facts of an exchange on its way in, lets the inner exchange serve it, and records it
 * when the outcome comes back.
 */
#include "metrics/MetricsLayer.h"

#include <chrono>
#include <utility>

namespace vela {
namespace server {

void MetricsLayer::serve(HttpConnection& connection, const Route& route, HttpRequest request,
                         Done done) {
  // Taken while the request is still whole; the call to inner() moves it away.
  const std::size_t operation = metrics_.operations().indexOf(
      route.scope, toStd(request.method_string()), toStd(request.target()));
  const std::size_t bodyBytes = request.body().size();
  const auto start = std::chrono::steady_clock::now();
  inner().serve(connection, route, std::move(request),
                [this, operation, bodyBytes, start, done = std::move(done)](const Outcome& outcome) {
                  // May run after serve() has returned, so this layer must still exist then.
                  metrics_.record(operation, outcome, bodyBytes,
                                  std::chrono::steady_clock::now() - start);
                  done(outcome);
                });
}

}  // namespace server
}  // namespace vela
