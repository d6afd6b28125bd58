// The layer that keeps pages of other sites away from the service, always
// on, for every route (the service, the admin paths, the explorer's):
//
//   - a Host the service does not answer to (HostPolicy) is refused 403, so
//     a page under a rebound name reads nothing;
//   - a state-changing request (not GET, HEAD, OPTIONS) that carries an
//     Origin must come from this service's own origin, so a page of
//     another site can make no change with a simple (no-cors) request.
//
// Clients that are no browser (the library, the CLI, curl) send the address
// they were given and no Origin; they pass as before.
#pragma once

#include "http/AccessLog.h"
#include "http/Exchange.h"
#include "http/HostPolicy.h"

namespace vela {
namespace server {

class BrowserGuard : public Layer {
 public:
  // log: where its refusals are logged (null: nowhere); they never reach
  // the layers it wraps.
  BrowserGuard(Exchange& inner, HostPolicy policy, AccessLog* log)
      : Layer(inner), policy_(std::move(policy)), log_(log) {}

  void serve(HttpConnection& connection, const Route& route, HttpRequest request,
             Done done) override;

 private:
  HostPolicy policy_;
  AccessLog* log_;
};

}  // namespace server
}  // namespace vela
