// What the explorer's endpoints and its traffic capture share.
#pragma once

#include "explorer/TrafficLog.h"
#include "http/AnswerBudget.h"

namespace vela {
namespace server {

struct ExplorerState {
  ExplorerState(bool withFaults, AnswerBudget& answers, bool withKeys = false)
      : faultInjection(withFaults), auth(withKeys), answers(answers) {}

  bool faultInjection;
  bool auth;              // --auth required: the page asks for a key
  AnswerBudget& answers;  // the traffic listing claims its page's room
  TrafficLog traffic;
};

}  // namespace server
}  // namespace vela
