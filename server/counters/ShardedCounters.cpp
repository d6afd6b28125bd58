/*
 * Splits each slot's count over shards, and total adds the parts up again.
 */
#include "counters/ShardedCounters.h"

namespace vela {
namespace server {

// Slots are rounded up to whole lines, so no two shards share one: 11 slots take (11 + 7) / 8 = 2
// lines. Zero shards become one, since shardOfThisThread divides by their number.
ShardedCounters::ShardedCounters(std::size_t slots, std::size_t shards)
    : slots_(slots),
      shards_(shards == 0 ? 1 : shards),
      linesPerShard_((slots + kPerLine - 1) / kPerLine),
      lines_(new Line[shards_ * linesPerShard_]) {
  for (std::size_t i = 0; i < shards_ * linesPerShard_; ++i) {
    for (auto& count : lines_[i].counts) count.store(0, std::memory_order_relaxed);
  }
}

std::size_t ShardedCounters::shardOfThisThread() const noexcept {
  // Plain data, one per thread: the thread's turn, taken once.
  static std::atomic<std::size_t> turns{0};
  thread_local const std::size_t turn = turns.fetch_add(1, std::memory_order_relaxed);
  return turn % shards_;
}

uint64_t ShardedCounters::total(std::size_t slot) const noexcept {
  uint64_t sum = 0;
  for (std::size_t shard = 0; shard < shards_; ++shard) {
    sum += lines_[shard * linesPerShard_ + slot / kPerLine].counts[slot % kPerLine].load(
        std::memory_order_relaxed);
  }
  return sum;
}

}  // namespace server
}  // namespace vela
