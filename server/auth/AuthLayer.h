// Authentication as the outermost layer of the request chain (--auth
// required): every request passes the Authenticator first. A refused one is
// answered here (401 with WWW-Authenticate, 403, or 429 with Retry-After)
// and goes no further, so no fault rule, explorer capture or endpoint sees a
// request without a valid key. The key endpoints are answered here too, so
// that the answer holding a new key's secret reaches no traffic view. A
// request let through loses its Authorization field and carries its key's
// id and owner instead (http/KeyFields.h).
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
inline constexpr std::string_view kAnsweredByAuth = "auth";

class AuthLayer : public Layer {
 public:
  // log may be null; the refusals made here are logged to it, as the access
  // log layer inside never sees them.
  AuthLayer(Exchange& inner, Authenticator& authenticator, KeyEndpoints& keys, AccessLog* log)
      : Layer(inner), authenticator_(authenticator), keys_(keys), log_(log) {}

  void serve(HttpConnection& connection, const Route& route, HttpRequest request,
             Done done) override;

 private:
  void answerHere(HttpConnection& connection, const HttpRequest& request, Answer answer,
                  std::chrono::seconds retryAfter, std::string_view keyId,
                  std::chrono::steady_clock::time_point start, Done done);

  Authenticator& authenticator_;
  KeyEndpoints& keys_;
  AccessLog* log_;
};

// Adds the layer around everything added before it: call it last.
void installAuthentication(RequestChain& chain, Authenticator& authenticator, KeyEndpoints& keys,
                           AccessLog* log);

}  // namespace auth
}  // namespace server
}  // namespace vela
