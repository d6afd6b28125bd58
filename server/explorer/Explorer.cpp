#include "explorer/Explorer.h"

#include <memory>
#include <stdexcept>

#include "explorer/AnswerTap.h"
#include "explorer/ExplorerExchange.h"
#include "explorer/OriginPolicy.h"

namespace vela {
namespace server {
namespace {

// The wrappers hold the state they share, so its life needs no ordering.
class SharingExchange : public ExplorerExchange {
 public:
  SharingExchange(Exchange& inner, std::shared_ptr<ExplorerState> state)
      : ExplorerExchange(inner, *state), state_(std::move(state)) {}

 private:
  std::shared_ptr<ExplorerState> state_;
};

class SharingTap : public AnswerTap {
 public:
  SharingTap(RequestHandler& service, std::shared_ptr<ExplorerState> state)
      : AnswerTap(service, state->answers), state_(std::move(state)) {}

 private:
  std::shared_ptr<ExplorerState> state_;
};

}  // namespace

void checkExplorerListen(const ListenAddress& listen, bool allowRemote) {
  if (allowRemote || isLoopbackHost(listen.host)) return;
  throw std::invalid_argument("--explorer on " + listen.host +
                              ", which is not a loopback address, shows every owner's data and "
                              "traffic to the network; add --explorer-allow-remote to mean it");
}

void installExplorer(RuntimeOptions& options) {
  auto state = std::make_shared<ExplorerState>(
      options.listen, options.faultInjection, options.authRequired, !options.tlsCertificate.empty());
  options.wrapExchange = [state](Exchange& inner) -> std::unique_ptr<Exchange> {
    return std::make_unique<SharingExchange>(inner, state);
  };
  options.wrapHandler = [state](RequestHandler& service) -> std::unique_ptr<RequestHandler> {
    return std::make_unique<SharingTap>(service, state);
  };
}

}  // namespace server
}  // namespace vela
