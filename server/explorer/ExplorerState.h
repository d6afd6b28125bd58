// What the explorer's endpoints and its traffic capture share.
#pragma once

#include "explorer/OriginPolicy.h"
#include "explorer/TrafficLog.h"

namespace vela {
namespace server {

struct ExplorerState {
  ExplorerState(ListenAddress listen, bool withFaults)
      : policy(std::move(listen)), faultInjection(withFaults) {}

  OriginPolicy policy;
  bool faultInjection;
  TrafficLog traffic;
};

}  // namespace server
}  // namespace vela
