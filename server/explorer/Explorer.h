// Puts the explorer into a service: its pages on the chain's route table and
// its traffic capture around everything else. The state they share lives as
// long as the chain.
#pragma once

#include "app/ServiceRuntime.h"
#include "http/ListenAddress.h"

namespace vela {
namespace server {

// Throws std::invalid_argument when listen is not a loopback address and
// allowRemote is false: the explorer shows every owner's data and traffic
// to whoever reaches it.
void checkExplorerListen(const ListenAddress& listen, bool allowRemote);

// Adds the explorer to options.parts.
void installExplorer(RuntimeOptions& options);

}  // namespace server
}  // namespace vela
