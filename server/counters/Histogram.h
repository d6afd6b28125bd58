// Histograms of a few series each (one per label value, say an operation),
// over ShardedCounters: an observation is two lock-free adds, its bucket's
// and the sum's. Values are whole ticks (nanoseconds for durations, units
// for counts); Buckets says what a tick is worth as written out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "counters/ShardedCounters.h"

namespace vela {
namespace server {

struct Buckets {
  std::vector<uint64_t> upper;  // the bounds in ticks, ascending; "+Inf" comes after them
  double ticksPerUnit;          // ticks in a written-out unit: 1e9 for seconds kept in nanoseconds
};

// Durations of requests and commits: 100 µs to 10 s.
const Buckets& durationBuckets();
// Units of work in one commit: 1 to 256 (SQLite's largest group).
const Buckets& unitBuckets();

// What a reading of one series holds.
struct HistogramReading {
  std::vector<uint64_t> cumulative;  // observations at or below each bound, then all of them
  uint64_t count = 0;                // the same as cumulative.back()
  double sum = 0;                    // of the values, in the written-out unit
};

class HistogramSet {
 public:
  HistogramSet(const Buckets& buckets, std::size_t series,
               std::size_t shards = ShardedCounters::kShards);

  const Buckets& buckets() const { return buckets_; }

  void observe(std::size_t series, uint64_t ticks) noexcept;
  void observe(std::size_t series, std::chrono::steady_clock::duration took) noexcept {
    observe(series, static_cast<uint64_t>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
  }
  HistogramReading read(std::size_t series) const;

 private:
  std::size_t stride() const { return buckets_.upper.size() + 2; }  // buckets, +Inf, sum

  const Buckets& buckets_;
  ShardedCounters counts_;
};

}  // namespace server
}  // namespace vela
