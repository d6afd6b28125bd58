// Authentication as the outermost layer of the exchanges (--auth required):
// every request passes the Authenticator first. A refused one is answered
// here (401 with WWW-Authenticate, 403, or 429 with Retry-After) and goes no
// further, so no fault rule, explorer endpoint or service operation sees a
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
#include "service/Answer.h"

namespace vela {
namespace server {
namespace auth {

class AuthExchange : public Exchange {
 public:
  // log may be null.
  AuthExchange(Exchange& inner, Authenticator& authenticator, KeyEndpoints& keys, AccessLog* log)
      : inner_(inner), authenticator_(authenticator), keys_(keys), log_(log) {}

  void serve(HttpStream& stream, HttpRequest request, Done done) override;

 private:
  void answerHere(HttpStream& stream, const HttpRequest& request, Answer answer,
                  std::chrono::seconds retryAfter, std::string_view keyId,
                  std::chrono::steady_clock::time_point start, Done done);

  Exchange& inner_;
  Authenticator& authenticator_;
  KeyEndpoints& keys_;
  AccessLog* log_;
};

}  // namespace auth
}  // namespace server
}  // namespace vela
