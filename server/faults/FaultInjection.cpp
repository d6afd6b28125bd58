#include "faults/FaultInjection.h"

#include <memory>

#include "faults/AdminEndpoints.h"
#include "faults/AnswerStats.h"
#include "faults/FaultLayer.h"
#include "faults/FaultPlan.h"

namespace vela {
namespace server {
namespace {

struct FaultState {
  explicit FaultState(AnswerBudget& answers) : answers(answers) {}

  AnswerBudget& answers;
  FaultPlan plan;
  AnswerStats stats;
  AnsweringEndpoint admin{answeredBy::kAdmin, [this](const Route& route, const HttpRequest& request) {
                            return adminAnswer(plan, stats, answers, route, request);
                          }};
};

}  // namespace

void installFaultInjection(RequestChain& chain) {
  FaultState& state = chain.own(std::make_shared<FaultState>(chain.answers()));
  chain.addPart(Part::Faults, Scope::Admin, state.admin);
  chain.addLayer([&state](Exchange& inner) {
    return std::make_unique<FaultLayer>(inner, state.plan, state.stats, state.answers);
  });
}

}  // namespace server
}  // namespace vela
