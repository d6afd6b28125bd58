#include "http/RequestChain.h"

#include "protocol/QueryParameters.h"

namespace vela {
namespace server {

RequestChain::RequestChain(std::size_t answerBudgetBytes) : answers_(answerBudgetBytes) {}

void RequestChain::addPart(Part part, Scope scope, Exchange& endpoint) {
  parts_[part] = Answerer{scope, &endpoint};
}

void RequestChain::setFallback(Scope scope, Exchange& endpoint) {
  fallback_ = Answerer{scope, &endpoint};
}

const RequestChain::Answerer& RequestChain::answererOf(Part part) const {
  const auto found = parts_.find(part);
  return found == parts_.end() ? fallback_ : found->second;
}

void RequestChain::addLayer(const MakeLayer& make) {
  // Each layer keeps a reference to the one before: after adding A then B, a request passes B, A,
  // then toEndpoint_. The layers sit behind pointers, so growth of the vector does not move them.
  Exchange& inner = layers_.empty() ? static_cast<Exchange&>(toEndpoint_) : *layers_.back();
  layers_.push_back(make(inner));
}

Route RequestChain::route(const HttpRequest& header) const {
  const std::string_view target = toStd(header.target());
  Route route = routeOf(toStd(header.method_string()), target);
  // A part not installed leaves its rows to the part that owns the first
  // segment of its path (the keys' rows with keys off go to the admin
  // endpoints), and to the fallback, which refuses them.
  const Answerer* answerer = &answererOf(route.part);
  if (answerer == &fallback_) {
    const std::string_view path = pathOf(target);
    answerer = &answererOf(partOfUnknownPath(path.empty() ? path : path.substr(1)));
  }
  route.scope = answerer->scope;
  route.endpoint = answerer->endpoint;
  return route;
}

void RequestChain::serve(HttpConnection& connection, const Route& route, HttpRequest request,
                         Done done) {
  Exchange& outermost = layers_.empty() ? static_cast<Exchange&>(toEndpoint_) : *layers_.back();
  outermost.serve(connection, route, std::move(request), std::move(done));
}

}  // namespace server
}  // namespace vela
