// The server's one way from a request to its answer: the one operation
// table (protocol/OperationTable.h) that every path the server serves is a
// row of, the endpoint that answers each part of it (the service, the health
// check, and what optional parts add: metrics, faults, the explorer), and the
// layers wrapped around the endpoints. A part registers itself with one call
// (its install function); nothing else in the server names it.
//
//   session: route(header) -> admit(header) -> body read ->
//     outermost layer -> ... -> innermost layer -> endpoint of the route
//
// A request is matched once, at its headers; every layer and endpoint reads
// the Route made then.
//
// Set up before the server starts; serve() is then safe on every I/O thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/AnswerBudget.h"
#include "http/Exchange.h"
#include "http/HttpLimits.h"

namespace vela {
namespace server {

class RequestChain {
 public:
  using MakeLayer = std::function<std::unique_ptr<Exchange>(Exchange& inner)>;

  explicit RequestChain(std::size_t answerBudgetBytes = HttpLimits().answerBudgetBytes);
  RequestChain(const RequestChain&) = delete;
  RequestChain& operator=(const RequestChain&) = delete;

  // The endpoint that answers the rows of part (and the paths of no row that
  // start as the part's do); fallback takes what no part registered takes.
  // The endpoints outlive the chain.
  void addPart(Part part, Scope scope, Exchange& endpoint);
  void setFallback(Scope scope, Exchange& endpoint);

  // Decides, at the headers and before any body is read, whether the
  // request may go on: a refusal is the answer to send in its place (and
  // the connection closes after it). The check may mark the header (the
  // key it presented). Without a check every request goes on.
  struct Admission {
    std::optional<HttpResponse> refusal;
    // Who the body budget counts the request's bytes for: the key's id, or
    // empty where no key is asked for.
    std::string holder;
  };
  using Admit = std::function<Admission(HttpConnection& connection, Route& route,
                                        HttpRequest& header)>;
  void setAdmission(Admit admit) { admit_ = std::move(admit); }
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

  // The request's route, from its method and target: the one match.
  Route route(const HttpRequest& header) const;
  Admission admit(HttpConnection& connection, Route& route, HttpRequest& header) const {
    return admit_ ? admit_(connection, route, header) : Admission{};
  }

  // A request read whole, from the session; route outlives the exchange.
  void serve(HttpConnection& connection, const Route& route, HttpRequest request, Done done);

 private:
  class ToEndpoint : public Exchange {
   public:
    void serve(HttpConnection& connection, const Route& route, HttpRequest request,
               Done done) override {
      route.endpoint->serve(connection, route, std::move(request), std::move(done));
    }
  };

  struct Answerer {
    Scope scope = Scope::Service;
    Exchange* endpoint = nullptr;
  };
  const Answerer& answererOf(Part part) const;

  std::map<Part, Answerer> parts_;
  Answerer fallback_;
  Admit admit_;
  ToEndpoint toEndpoint_;
  std::vector<std::unique_ptr<Exchange>> layers_;  // innermost first
  std::vector<std::shared_ptr<void>> owned_;
  AnswerBudget answers_;
};

}  // namespace server
}  // namespace vela
