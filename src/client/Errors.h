// How the client's errors are made, in one place.
#pragma once

#include <string>

#include "vela/Result.h"

namespace vela {

Error errorOf(ErrorKind kind, std::string message);

// The words for an answer that is not the service's envelope (a proxy's error
// page, a cut body): its status and the start of its body.
std::string notAnEnvelopeText(int status, const std::string& body);

}  // namespace vela
