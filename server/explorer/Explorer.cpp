#include "explorer/Explorer.h"

#include <memory>
#include <stdexcept>

#include "explorer/ExplorerEndpoints.h"
#include "explorer/ExplorerState.h"
#include "http/HostPolicy.h"
#include "explorer/TrafficCapture.h"

namespace vela {
namespace server {
namespace {

struct ExplorerPart {
  ExplorerPart(bool withFaults, bool withKeys, AnswerBudget& answers)
      : state(withFaults, answers, withKeys) {}

  ExplorerState state;
  AnsweringEndpoint endpoints{answeredBy::kExplorer, [this](const Route& route, const HttpRequest& request) {
                                return explorerAnswer(state, route, request);
                              }};
};

}  // namespace

void checkExplorerListen(const ListenAddress& listen, bool allowRemote) {
  if (allowRemote || isLoopbackHost(listen.host)) return;
  throw std::invalid_argument("--explorer on " + listen.host +
                              ", which is not a loopback address, shows every owner's data and "
                              "traffic to the network; add --explorer-allow-remote to mean it");
}

void installExplorer(RuntimeOptions& options) {
  options.parts.push_back([withFaults = options.faultInjection,
                           withKeys = options.authRequired](RequestChain& chain) {
    ExplorerPart& part =
        chain.own(std::make_shared<ExplorerPart>(withFaults, withKeys, chain.answers()));
    chain.addPart(Part::Explorer, Scope::Explorer, part.endpoints);
    chain.addLayer([&part](Exchange& inner) {
      return std::make_unique<TrafficCapture>(inner, part.state);
    });
  });
}

}  // namespace server
}  // namespace vela
