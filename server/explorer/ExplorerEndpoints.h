// The explorer's own paths: its page at /explorer/ and its endpoints under
// /__explorer/ (the traffic log, what the page needs to know of the
// service). Served only to a Host that names this service, and changes only
// from its own page; never recorded in the traffic log.
#pragma once

#include <string_view>

#include "explorer/ExplorerState.h"
#include "http/Exchange.h"
#include "http/HttpTypes.h"

namespace vela {
namespace server {

// route: a row of Part::Explorer, or a path of the explorer's that no row takes.
HttpResponse explorerAnswer(ExplorerState& state, const Route& route, const HttpRequest& request);

}  // namespace server
}  // namespace vela
