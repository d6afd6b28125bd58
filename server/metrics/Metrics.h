// The service's metrics, always on: GET /__admin/metrics answers them in
// the text exposition format that Prometheus-compatible collectors scrape
// (docs/protocol.md, "Metrics"), from three sources: the requests (the
// metrics layer's counts), the HTTP side (connections, refusals at its
// limits, the body budget) and the store (StoreCounters). The route is of
// the admin scope, so whatever rule the chain applies to admin paths
// applies to it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "http/HttpSideCounters.h"
#include "http/RequestChain.h"
#include "metrics/RequestMetrics.h"
#include "storage/StoreCounters.h"

namespace vela {
namespace server {

struct MetricsSources {
  const StoreCounters& store;
  // Called at each scrape; the server exists by the time one comes.
  std::function<HttpSideReading()> http;
};

class ServiceMetrics {
 public:
  explicit ServiceMetrics(MetricsSources sources);

  RequestMetrics& requests() { return requests_; }
  // The whole scrape.
  std::string exposition() const;
  HttpResponse answer(const HttpRequest& request) const;

 private:
  MetricsSources sources_;
  RequestMetrics requests_;
};



// Adds the route (before any route that takes the rest of /__admin/) and
// keeps the metrics as long as the chain.
ServiceMetrics& installMetricsRoute(RequestChain& chain, MetricsSources sources);
// Adds the layer that counts the requests: after every other layer, so that
// it counts every exchange as its client got it.
void installMetricsLayer(RequestChain& chain, ServiceMetrics& metrics);

}  // namespace server
}  // namespace vela
