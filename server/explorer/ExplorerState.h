// What the explorer's endpoints and its traffic capture share.
#pragma once

#include "explorer/OriginPolicy.h"
#include "explorer/TrafficLog.h"

namespace vela {
namespace server {

struct ExplorerState {
  ExplorerState(ListenAddress listen, bool withFaults, bool withKeys = false, bool tls = false)
      : policy(std::move(listen), tls), faultInjection(withFaults), auth(withKeys) {}

  OriginPolicy policy;
  bool faultInjection;
  bool auth;  // --auth required: the page asks for a key
  TrafficLog traffic;
};

}  // namespace server
}  // namespace vela
