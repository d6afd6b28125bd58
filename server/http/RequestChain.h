// The server's one way from a request to its answer: the route table of
// every path it serves (the service's, the health check, and what optional
// parts add: /__admin/, the explorer's), and the layers wrapped around the
// endpoints. A part registers itself with one call (its install function);
// nothing else in the server names it.
//
//   session -> outermost layer -> ... -> innermost layer -> endpoint of the route
//
// Set up before the server starts; serve() is then safe on every I/O thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "http/AnswerBudget.h"
#include "http/Exchange.h"
#include "http/HttpLimits.h"
#include "protocol/RouteTable.h"

namespace vela {
namespace server {

class RequestChain {
 public:
  using MakeLayer = std::function<std::unique_ptr<Exchange>(Exchange& inner)>;

  explicit RequestChain(std::size_t answerBudgetBytes = HttpLimits().answerBudgetBytes);
  RequestChain(const RequestChain&) = delete;
  RequestChain& operator=(const RequestChain&) = delete;

  // Routes are tried in the order they were added; fallback takes every path
  // none of them takes. The endpoints outlive the chain.
  void addRoute(std::string_view pattern, Scope scope, Exchange& endpoint);
  void setFallback(Scope scope, Exchange& endpoint);
  // The new layer wraps every one added before it: add the innermost first.
  void addLayer(const MakeLayer& make);

  // Keeps a part's endpoint or state as long as the chain lives.
  template <class Part>
  Part& own(std::shared_ptr<Part> part) {
    owned_.push_back(part);
    return *part;
  }

  // The answer bytes held at once, all connections together: every
  // connection counts what it sends, every endpoint that makes large
  // answers claims room first (AnswerBudget.h).
  AnswerBudget& answers() { return answers_; }
  const AnswerBudget& answers() const { return answers_; }

  // A request read whole, from the session.
  void serve(HttpConnection& connection, HttpRequest request, Done done);

 private:
  class ToEndpoint : public Exchange {
   public:
    void serve(HttpConnection& connection, const Route& route, HttpRequest request,
               Done done) override {
      route.endpoint->serve(connection, route, std::move(request), std::move(done));
    }
  };

  // Routes by address: the table refers to them.
  std::vector<std::unique_ptr<Route>> routes_;
  RouteTable<const Route*> table_;
  Route fallback_{"", Scope::Service, nullptr};
  ToEndpoint toEndpoint_;
  std::vector<std::unique_ptr<Exchange>> layers_;  // innermost first
  std::vector<std::shared_ptr<void>> owned_;
  AnswerBudget answers_;
};

}  // namespace server
}  // namespace vela
