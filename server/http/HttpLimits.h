// The bounds of the HTTP side that an operator can set (docs/protocol.md,
// "Limits of the HTTP side").
#pragma once

#include <cstddef>

namespace vela {
namespace server {

struct HttpLimits {
  // Open connections at once. At the limit a new connection closes the
  // oldest idle one of its I/O thread; with none idle it is answered 503.
  std::size_t maxConnections = 10000;
  // Request bodies held in memory at once, all connections together. A
  // request whose body does not fit is answered 503 before it is read.
  std::size_t bodyBudgetBytes = std::size_t{256} * 1024 * 1024;
};

}  // namespace server
}  // namespace vela
