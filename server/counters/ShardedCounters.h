// Counters for the hot path: a fixed number of slots, each a 64-bit count,
// kept once per shard so that threads adding at once seldom share a cache
// line. A thread adds to its own shard (threads are given shards in turn, on
// first use); a reading sums the shards. Lock-free; add and total are safe
// from any thread at any time. A total read while others add is some value
// between the one before and the one after their adds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vela {
namespace server {

class ShardedCounters {
 public:
  // Enough for the I/O threads a server runs by default, each on its own.
  static constexpr std::size_t kShards = 16;

  explicit ShardedCounters(std::size_t slots, std::size_t shards = kShards);

  std::size_t slots() const { return slots_; }

  void add(std::size_t slot, uint64_t amount = 1) noexcept {
    lines_[shardOfThisThread() * linesPerShard_ + slot / kPerLine]
        .counts[slot % kPerLine]
        .fetch_add(amount, std::memory_order_relaxed);
  }
  uint64_t total(std::size_t slot) const noexcept;

 private:
  static constexpr std::size_t kPerLine = 8;
  struct alignas(64) Line {
    std::atomic<uint64_t> counts[kPerLine];
  };

  std::size_t shardOfThisThread() const noexcept;

  std::size_t slots_;
  std::size_t shards_;
  std::size_t linesPerShard_;
  std::unique_ptr<Line[]> lines_;
};

}  // namespace server
}  // namespace vela
