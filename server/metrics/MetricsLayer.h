// The layer that counts every exchange of the chain in RequestMetrics: its
// operation (from the route and the request line), the answer's facts when
// it is done, and the time between. Added last, it wraps every other layer
// and counts what the client got.
#pragma once

#include "http/Exchange.h"
#include "metrics/RequestMetrics.h"

namespace vela {
namespace server {

class MetricsLayer : public Layer {
 public:
  MetricsLayer(Exchange& inner, RequestMetrics& metrics) : Layer(inner), metrics_(metrics) {}

  void serve(HttpConnection& connection, const Route& route, HttpRequest request,
             Done done) override;

 private:
  RequestMetrics& metrics_;
};

}  // namespace server
}  // namespace vela
