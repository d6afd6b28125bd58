// Small requests as fast as a few raw keep-alive clients can send them, one
// request at a time per connection: the service's own cost per request,
// without a client library in the way.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vela {
namespace bench {

struct KeepAliveRateResult {
  std::size_t requests = 0;
  std::size_t failed = 0;
  double seconds = 0;
};

// clients threads, each on one connection, each asking existNamespace.
KeepAliveRateResult keepAliveRate(uint16_t port, std::size_t clients,
                                  std::chrono::milliseconds duration);

}  // namespace bench
}  // namespace vela
