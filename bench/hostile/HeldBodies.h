// Many clients that each start a large upload and never finish it: every
// one sends its header and all of its body but the last byte, then waits
// (or, chunked, its header alone). A server without a bound on buffered
// bodies holds all of them in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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
struct HeldBodiesOptions {
  std::size_t connections = 400;
  std::size_t bodyBytes = 8 * 1024 * 1024;
  bool chunked = false;  // "Transfer-Encoding: chunked" and no byte of the body
  std::string key;       // sent as "Authorization: Bearer KEY" unless empty
};

HeldBodiesResult holdBodies(uint16_t port, const HeldBodiesOptions& options,
                            const std::function<void()>& whileHeld);

}  // namespace bench
}  // namespace vela
