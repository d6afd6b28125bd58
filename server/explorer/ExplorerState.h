// What the explorer's endpoints and its traffic capture share.
#pragma once

#include "explorer/TrafficLog.h"
#include "http/AnswerBudget.h"

namespace vela {
namespace server {

struct ExplorerState {
  ExplorerState(bool withFaults, AnswerBudget& answers)
      : faultInjection(withFaults), answers(answers) {}

  bool faultInjection;
  AnswerBudget& answers;  // the traffic listing claims its page's room
  TrafficLog traffic;
};

}  // namespace server
}  // namespace vela
