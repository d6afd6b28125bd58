// Authentication (--auth required): every request passes the Authenticator
// at its headers, before any body is reserved or read (the chain's
// admission). A refused one is answered there (401 with WWW-Authenticate,
// 403, or 429 with Retry-After) and goes no further, so no budget, fault
// rule, explorer capture or endpoint sees a request without a valid key. A
// request let through loses its Authorization field and carries its key's
// id and owner instead (http/KeyFields.h). The key endpoints are answered by
// the outermost layer, so that the answer holding a new key's secret reaches
// no traffic view.
#pragma once

#include <chrono>

#include "auth/Authenticator.h"
#include "auth/KeyEndpoints.h"
#include "http/AccessLog.h"
#include "http/Exchange.h"
#include "http/RequestChain.h"
#include "service/Answer.h"

namespace vela {
namespace server {
namespace auth {

// Who answered, for the completion's facts.
inline constexpr std::string_view kAnsweredByAuth = answeredBy::kAuth;

class AuthLayer : public Layer {
 public:
  // log may be null; the refusals made here are logged to it, as the access
  // log layer inside never sees them.
  AuthLayer(Exchange& inner, KeyEndpoints& keys, AccessLog* log)
      : Layer(inner), keys_(keys), log_(log) {}

  void serve(HttpConnection& connection, const Route& route, HttpRequest request,
             Done done) override;

 private:
  KeyEndpoints& keys_;
  AccessLog* log_;
};

// The check at the headers: the key, its state and its scope against the
// route. The refusals are logged to log (may be null), as the access log
// layer never sees them.
RequestChain::Admission admitAtHeaders(Authenticator& authenticator, AccessLog* log,
                                       HttpConnection& connection, Route& route,
                                       HttpRequest& header);

// Sets the admission and adds the layer around everything added before it:
// call it last.
void installAuthentication(RequestChain& chain, Authenticator& authenticator, KeyEndpoints& keys,
                           AccessLog* log);

}  // namespace auth
}  // namespace server
}  // namespace vela
