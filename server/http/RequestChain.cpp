/*
 * Picks the route of a request first, then sends both through the layers from the last added to
 * the first, and on to the route's endpoint. Setup fills the table and the layers; serving only
 * reads them.
 */
#include "http/RequestChain.h"

#include "protocol/QueryParameters.h"

namespace vela {
namespace server {

RequestChain::RequestChain(std::size_t answerBudgetBytes) : answers_(answerBudgetBytes) {}

void RequestChain::addRoute(std::string_view pattern, Scope scope, Exchange& endpoint) {
  routes_.push_back(std::make_unique<Route>(Route{pattern, scope, &endpoint}));
  table_.add("*", pattern, routes_.back().get());
}

void RequestChain::setFallback(Scope scope, Exchange& endpoint) {
  // Until this is called the fallback has a null endpoint, so it must be set before an unmatched
  // path is served.
  fallback_ = Route{"", scope, &endpoint};
}

void RequestChain::addLayer(const MakeLayer& make) {
  // Each layer keeps a reference to the one before: after adding A then B, a request passes B, A,
  // then toEndpoint_. The layers sit behind pointers, so growth of the vector does not move them.
  Exchange& inner = layers_.empty() ? static_cast<Exchange&>(toEndpoint_) : *layers_.back();
  layers_.push_back(make(inner));
}

void RequestChain::serve(HttpConnection& connection, HttpRequest request, Done done) {
  const auto match = table_.find(toStd(request.method_string()), pathOf(toStd(request.target())));
  const Route& route = match.entry ? *match.entry->target : fallback_;
  Exchange& outermost = layers_.empty() ? static_cast<Exchange&>(toEndpoint_) : *layers_.back();
  outermost.serve(connection, route, std::move(request), std::move(done));
}

}  // namespace server
}  // namespace vela
