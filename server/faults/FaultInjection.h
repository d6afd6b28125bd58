// Fault injection in one call: the admin endpoints under /__admin/ and the
// fault layer around the service, sharing one plan and one set of counts.
#pragma once

#include "http/RequestChain.h"

namespace vela {
namespace server {

void installFaultInjection(RequestChain& chain);

}  // namespace server
}  // namespace vela
