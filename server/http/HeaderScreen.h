// Requests refused from their header alone, as soon as it is read and
// before anything is reserved or looked up for them (HttpSession):
//
//   - a second Origin or Authorization field: the browser guard and the key
//     check read one, and a proxy in front could act on the other;
//   - a key's text in the target: a key travels in the Authorization
//     header only, as addresses are kept by logs, histories and proxies.
//     The access log never writes such a target (AccessLog.h).
#pragma once

#include <optional>
#include <string>

#include "http/HttpTypes.h"

namespace vela {
namespace server {

// Why the request is refused (400); none when it passes.
std::optional<std::string> headerRefusal(const HttpRequest& header);

}  // namespace server
}  // namespace vela
