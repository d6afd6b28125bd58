// The form of every response of the service: a JSON body, and for an
// envelope its result code in the header X-Vela-Result-Code.
#pragma once

#include <string>
#include <string_view>

#include "http/HttpTypes.h"

namespace vela {
namespace server {

HttpResponse jsonResponse(unsigned status, std::string body, unsigned httpVersion, bool keepAlive);

// The "code" of an envelope the service wrote ({"code":10000,…}); 0 for a
// body that does not start that way.
int envelopeCode(std::string_view body);

}  // namespace server
}  // namespace vela
