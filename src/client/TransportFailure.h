// Which transport failures no retry can heal (a certificate the client does
// not trust, a scheme that the port does not speak), told apart from the
// ones that may pass (a refused connection, a cut answer).
#pragma once

#include <cpprest/http_client.h>

#include <string>

#include "vela/Result.h"

namespace vela {
namespace client {

// Sets error.tls, with a message that names the cause and the fix, when the
// exception is such a failure; leaves the error as it is otherwise. May make
// one short connection of its own to the base address to tell the causes
// apart (a TLS handshake, nothing sent over it). caFile as in ClientOptions.
void classifyTransportFailure(Error& error, const web::http::http_exception& exception,
                              const web::uri& base, const std::string& caFile);

}  // namespace client
}  // namespace vela
