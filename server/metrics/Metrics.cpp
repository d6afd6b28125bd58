#include "metrics/Metrics.h"

#include <boost/beast/http/field.hpp>
#include <chrono>
#include <memory>
#include <utility>

#include "http/JsonResponse.h"
#include "metrics/SourceExposition.h"
#include "protocol/Envelope.h"

namespace vela {
namespace server {

namespace http = boost::beast::http;

ServiceMetrics::ServiceMetrics(MetricsSources sources) : sources_(std::move(sources)) {}

std::string ServiceMetrics::exposition() const {
  Exposition out;
  requests_.expose(out);
  exposeHttpSide(out, sources_.http());
  exposeStore(out, sources_.store);
  return out.take();
}

HttpResponse ServiceMetrics::answer(const HttpRequest& request) const {
  // Other methods are refused, HEAD too; the Allow header names the one that works.
  if (request.method() != http::verb::get) {
    HttpResponse refusal =
        jsonResponse(405, refusalEnvelope(ResultCode::BadRequest, "the path takes GET"),
                     request.version(), request.keep_alive());
    refusal.set(http::field::allow, "GET");
    return refusal;
  }
  HttpResponse response{http::status::ok, request.version()};
  response.set(http::field::server, "velatable-server");
  response.set(http::field::content_type, boost::beast::string_view(kExpositionContentType.data(),
                                                                    kExpositionContentType.size()));
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(request.keep_alive());
  // The body goes in before prepare_payload(), which sets Content-Length from it.
  response.body() = exposition();
  response.prepare_payload();
  return response;
}

namespace {

// Counts every exchange of what it wraps: the operation from the route and
// the request line, the answer's facts when it is done, the time between.
class MetricsLayer : public Layer {
 public:
  MetricsLayer(Exchange& inner, RequestMetrics& metrics) : Layer(inner), metrics_(metrics) {}

  void serve(HttpConnection& connection, const Route& route, HttpRequest request,
             Done done) override {
    const std::size_t operation = metrics_.operations().indexOf(route);
    const std::size_t bodyBytes = request.body().size();
    const auto start = std::chrono::steady_clock::now();
    inner().serve(
        connection, route, std::move(request),
        [this, operation, bodyBytes, start, done = std::move(done)](const Outcome& outcome) {
          metrics_.record(operation, outcome, bodyBytes, std::chrono::steady_clock::now() - start);
          done(outcome);
        });
  }

 private:
  RequestMetrics& metrics_;
};

struct MetricsPart {
  explicit MetricsPart(MetricsSources sources) : metrics(std::move(sources)) {}

  ServiceMetrics metrics;
  AnsweringEndpoint endpoint{
      answeredBy::kAdmin, [this](const Route&, const HttpRequest& request) { return metrics.answer(request); }};
};

}  // namespace

ServiceMetrics& installMetricsRoute(RequestChain& chain, MetricsSources sources) {
  MetricsPart& part = chain.own(std::make_shared<MetricsPart>(std::move(sources)));
  chain.addPart(Part::Metrics, Scope::Admin, part.endpoint);
  return part.metrics;
}

void installMetricsLayer(RequestChain& chain, ServiceMetrics& metrics) {
  // The factory and the layer keep only references, so metrics must live as long as they do.
  chain.addLayer([&metrics](Exchange& inner) {
    return std::make_unique<MetricsLayer>(inner, metrics.requests());
  });
}

}  // namespace server
}  // namespace vela
