// The explorer's own paths: its page at /explorer/ and its endpoints under
// /__explorer/ (the traffic log, what the page needs to know of the
// service). Served only to a Host that names this service, and changes only
// from its own page; never recorded in the traffic log.
#pragma once

#include <string_view>

#include "explorer/ExplorerState.h"
#include "http/HttpTypes.h"

namespace vela {
namespace server {

HttpResponse explorerAnswer(ExplorerState& state, const HttpRequest& request);

// The paths it takes, for the chain's route table.
inline constexpr std::string_view kExplorerPatterns[] = {"explorer", "explorer/{asset*}",
                                                         "__explorer/{name*}"};

}  // namespace server
}  // namespace vela
