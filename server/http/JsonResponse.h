// The form of every response of the service: a JSON body.
#pragma once

#include <string>

#include "http/HttpTypes.h"

namespace vela {
namespace server {

HttpResponse jsonResponse(unsigned status, std::string body, unsigned httpVersion, bool keepAlive);

}  // namespace server
}  // namespace vela
