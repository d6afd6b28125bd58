// Puts the explorer into a service: its exchange around the one in effect
// and its answer tap around the service's handler. The state they share
// lives as long as the last of them.
#pragma once

#include "app/ListenAddress.h"
#include "app/ServiceRuntime.h"

namespace vela {
namespace server {

// Throws std::invalid_argument when listen is not a loopback address and
// allowRemote is false: the explorer shows every owner's data and traffic
// to whoever reaches it.
void checkExplorerListen(const ListenAddress& listen, bool allowRemote);

// Sets options.wrapExchange and options.wrapHandler.
void installExplorer(RuntimeOptions& options);

}  // namespace server
}  // namespace vela
