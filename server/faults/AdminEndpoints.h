// The reserved paths under /__admin/ that fault injection adds: the fault
// script and the answer counts (the health check is the chain's own). Their
// answers are envelopes like the service's; they are never faulted and never
// counted.
#pragma once

#include "faults/AnswerStats.h"
#include "faults/FaultPlan.h"
#include "http/AnswerBudget.h"
#include "http/Exchange.h"

namespace vela {
namespace server {

// The answer to a request for one of the paths; never throws. The listing
// of the rules claims the room of the largest answer in answers first (it is
// at most limits::kAnswerBytes: FaultPlan::kMaxBytes bounds it).
HttpResponse adminAnswer(FaultPlan& plan, AnswerStats& stats, AnswerBudget& answers,
                         const Route& route, const HttpRequest& request);

}  // namespace server
}  // namespace vela
