// What the HTTP side counts for the metrics: connections accepted, and the
// requests and connections it refuses at its limits before any route sees
// them. Lock-free; bumped on the acceptor's and the I/O threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vela {
namespace server {

struct HttpSideCounters {
  enum Refusal : std::size_t {
    kMalformed,        // 400 from the session: not HTTP, two lengths
    kBodyTooLarge,     // 413
    kHeaderTooLarge,   // 431
    kBodyBudget,       // 503: the bodies in memory at their budget
    kConnectionLimit,  // 503: at the connection limit with none idle
    kOther,            // a refusal of another status
    kRefusals
  };

  void refused(Refusal why) noexcept { refusals[why].fetch_add(1, std::memory_order_relaxed); }
  // The session's refusal by its status.
  void refusedWith(unsigned status) noexcept {
    refused(status == 400   ? kMalformed
            : status == 413 ? kBodyTooLarge
            : status == 431 ? kHeaderTooLarge
            : status == 503 ? kBodyBudget
                            : kOther);
  }

  std::atomic<uint64_t> refusals[kRefusals] = {};
  std::atomic<uint64_t> accepted{0};
  std::atomic<uint64_t> failedAccepts{0};
  // Idle connections closed to make room for a new one at the limit.
  std::atomic<uint64_t> evictedIdle{0};
};

// What the metrics read of a running HTTP server.
struct HttpSideReading {
  std::size_t openConnections;
  std::size_t connectionLimit;
  std::size_t bodyBudgetUsed;
  std::size_t bodyBudgetLimit;
  const HttpSideCounters* counters;
};

}  // namespace server
}  // namespace vela
