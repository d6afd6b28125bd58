// The metrics layer's cost, side by side in one run: one exchange through
// the request chain to an endpoint that answers at once, without and with
// the metrics layer, from 1 to 16 threads at once; and the counting alone
// (RequestMetrics::record) with the counters sharded as the server has them
// and in one shard, where every thread adds to the same cache lines. No
// network, no store: what is measured is the layer itself.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "http/JsonResponse.h"
#include "http/RequestChain.h"
#include "metrics/Metrics.h"
#include "metrics/RequestMetrics.h"
#include "protocol/Envelope.h"

namespace {

using namespace vela::server;

// A connection whose answers are delivered at once, on the calling thread.
class InstantConnection : public HttpConnection {
 public:
  HttpStream& stream() override { return stream_; }
  const HttpLimits& limits() const override { return limits_; }
  bool keepsOpen() const override { return true; }
  void send(HttpResponse response, std::string_view by, Done done) override {
    done(outcomeOf(response, by, true));
  }

 private:
  boost::asio::io_context io_;
  HttpStream stream_{io_};
  HttpLimits limits_;
};

HttpRequest getRowRequest() {
  HttpRequest request{boost::beast::http::verb::post, "/thirdtable/table/sales/orders/rowkeys", 11};
  request.body() = R"({"owner":"o","partition":"p","rowKeys":["r1"]})";
  request.prepare_payload();
  return request;
}

struct Chains {
  StoreCounters store;
  HttpSideCounters http;
  AnsweringEndpoint endpoint{answeredBy::kService, [](const Route&, const HttpRequest& request) {
                               return jsonResponse(200, successEnvelope("[]"), request.version(),
                                                   true);
                             }};
  RequestChain plain;
  RequestChain counted;

  Chains() {
    for (RequestChain* chain : {&plain, &counted}) {
      chain->addPart(Part::Service, Scope::Service, endpoint);
      chain->setFallback(Scope::Service, endpoint);
    }
    ServiceMetrics& metrics =
        installMetricsRoute(counted, {store, [this] {
                                        return HttpSideReading{0, 0, 0, 0, &http};
                                      }});
    installMetricsLayer(counted, metrics);
  }
};

Chains& chains() {
  static Chains shared;
  return shared;
}

void serveThrough(benchmark::State& state, RequestChain& chain) {
  InstantConnection connection;
  const HttpRequest request = getRowRequest();
  std::size_t answered = 0;
  for (auto _ : state) {
    // Routed at the headers, as the session does, then served.
    const Route route = chain.route(request);
    chain.serve(connection, route, request, [&](const Outcome& outcome) { answered += outcome.status; });
  }
  benchmark::DoNotOptimize(answered);
  state.SetItemsProcessed(state.iterations());
}

void BM_ChainWithoutMetrics(benchmark::State& state) { serveThrough(state, chains().plain); }
void BM_ChainWithMetrics(benchmark::State& state) { serveThrough(state, chains().counted); }

// The counting alone, as the layer does it at each answer.
void record(benchmark::State& state, RequestMetrics& metrics) {
  Outcome outcome;
  outcome.status = 200;
  outcome.resultCode = 10000;
  outcome.bodyBytes = 120;
  // Every thread on the same operation, as under a load of one kind.
  const std::size_t operation =
      metrics.operations().indexOf(routeOf("POST", "/thirdtable/table/a/b/rowkeys"));
  for (auto _ : state) {
    metrics.record(operation, outcome, 48, std::chrono::microseconds(300));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RecordSharded(benchmark::State& state) {
  static RequestMetrics metrics;
  record(state, metrics);
}
void BM_RecordOneShard(benchmark::State& state) {
  static RequestMetrics metrics(1);
  record(state, metrics);
}

BENCHMARK(BM_ChainWithoutMetrics)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(BM_ChainWithMetrics)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(BM_RecordSharded)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(BM_RecordOneShard)->ThreadRange(1, 16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
