// Many clients that each start a large upload and never finish it: every
// one sends its header and all of its body but the last byte, then waits.
// A server without a bound on buffered bodies holds all of them in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vela {
namespace bench {

struct HeldBodiesResult {
  std::size_t held = 0;     // sent all but the last byte, no answer
  std::size_t refused = 0;  // answered (503) before the body was taken
  std::size_t failed = 0;   // connection lost without an answer
};

// Runs until every connection is held, refused or failed, then calls
// whileHeld (the connections still open, for sampling the server) and
// closes them.
HeldBodiesResult holdBodies(uint16_t port, std::size_t connections, std::size_t bodyBytes,
                            const std::function<void()>& whileHeld);

}  // namespace bench
}  // namespace vela
