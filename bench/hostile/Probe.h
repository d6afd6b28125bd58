// A well-behaved client beside the hostile ones: one small request at a
// time, each on a new connection, every answer timed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vela {
namespace bench {

struct ProbeResult {
  std::vector<double> millis;  // of the answered requests
  std::size_t failed = 0;      // no answer within the deadline, or an error
};

// count requests, interval apart; each must be answered within deadline.
ProbeResult probe(uint16_t port, std::size_t count, std::chrono::milliseconds interval,
                  std::chrono::milliseconds deadline);

}  // namespace bench
}  // namespace vela
