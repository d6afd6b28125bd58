// The layer of a server started with --enable-fault-injection: counts the
// service's answers and lets the scripted faults shape what the client sees
// of them. It acts on the service's paths only; without the flag it is not
// in the chain at all.
#pragma once

#include "faults/AnswerStats.h"
#include "faults/FaultPlan.h"
#include "http/AnswerBudget.h"
#include "http/Exchange.h"

namespace vela {
namespace server {

class FaultLayer : public Layer {
 public:
  FaultLayer(Exchange& inner, FaultPlan& plan, AnswerStats& stats, AnswerBudget& answers)
      : Layer(inner), plan_(plan), stats_(stats), answers_(answers) {}

  void serve(HttpConnection& connection, const Route& route, HttpRequest request,
             Done done) override;

 private:
  // After the rule's delay: answers the request as the rule says.
  void apply(HttpConnection& connection, const Route& route, HttpRequest request,
             const FaultRule& rule, Done done);
  // The service's own answer, counted, sent as spoiled says (nullptr: whole).
  void serviceAnswer(HttpConnection& connection, const Route& route, HttpRequest request,
                     const FaultRule* spoiled, Done done);

  FaultPlan& plan_;
  AnswerStats& stats_;
  AnswerBudget& answers_;  // a spoiled answer counts while it is on the wire
};

}  // namespace server
}  // namespace vela
