// The exchange of a server started with --explorer. It serves the explorer's
// own paths (/explorer/ and /__explorer/), refuses writes that a page of
// another origin sends, records every other exchange in the traffic log and
// passes it to the exchange it wraps (the plain one or the fault layer).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "explorer/AnswerBoard.h"
#include "explorer/OriginPolicy.h"
#include "explorer/TrafficLog.h"
#include "http/Exchange.h"

namespace vela {
namespace server {

struct ExplorerState {
  ExplorerState(ListenAddress listen, bool withFaults, bool withKeys = false, bool tls = false)
      : policy(std::move(listen), tls), faultInjection(withFaults), auth(withKeys) {}

  OriginPolicy policy;
  bool faultInjection;
  bool auth;  // --auth required: the page asks for a key
  TrafficLog traffic;
  AnswerBoard answers;
  std::atomic<uint64_t> nextExchangeId{1};
};

class ExplorerExchange : public Exchange {
 public:
  ExplorerExchange(Exchange& inner, ExplorerState& state) : inner_(inner), state_(state) {}

  void serve(HttpStream& stream, HttpRequest request, Done done) override;

 private:
  // Why a browser's request to the service is refused, if it is: a page
  // under a rebound name, or a write from a page of another origin.
  std::optional<std::string> browserRefusal(const HttpRequest& request,
                                            std::string_view method) const;
  // The explorer's own paths; not recorded.
  HttpResponse explorerAnswer(const HttpRequest& request, std::string_view path);

  Exchange& inner_;
  ExplorerState& state_;
};

// True for /explorer, /explorer/… and /__explorer/….
bool isExplorerPath(std::string_view path);

}  // namespace server
}  // namespace vela
