// The form of every response of the service: a JSON body, and for an
// envelope its result code in the header X-Vela-Result-Code.
#pragma once

#include <string>
#include <string_view>

#include "http/HttpTypes.h"

namespace vela {
namespace server {

HttpResponse jsonResponse(unsigned status, std::string body, unsigned httpVersion, bool keepAlive);

// Gives the answer "X-Content-Type-Options: nosniff" and, unless it has a
// policy of its own (the explorer's pages), "Content-Security-Policy:
// default-src 'none'": no answer of the service, a fault's made-up one
// included, is run by a browser as a page or a script of its origin. Every
// envelope has them; the session adds them to any other answer it sends.
void guardHeaders(HttpResponse& response);

// The "code" of an envelope the service wrote ({"code":10000,…}); 0 for a
// body that does not start that way.
int envelopeCode(std::string_view body);

}  // namespace server
}  // namespace vela
