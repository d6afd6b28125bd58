/*
 * Keeps several histograms in one block of sharded counters. Each series takes stride() slots in a
 * row: one per bound, one for larger values and, last, the sum of the ticks. observe adds to one
 * bucket and the sum; read makes the buckets cumulative.
 */
#include "counters/Histogram.h"

#include <algorithm>

namespace vela {
namespace server {

const Buckets& durationBuckets() {
  static const Buckets buckets{
      {100'000, 250'000, 500'000, 1'000'000, 2'500'000, 5'000'000, 10'000'000, 25'000'000,
       50'000'000, 100'000'000, 250'000'000, 500'000'000, 1'000'000'000, 2'500'000'000,
       5'000'000'000, 10'000'000'000},
      1e9};
  return buckets;
}

const Buckets& unitBuckets() {
  static const Buckets buckets{{1, 2, 4, 8, 16, 32, 64, 128, 256}, 1};
  return buckets;
}

// Only a reference to the buckets is kept, so they must outlive the set, as the static tables
// above do.
HistogramSet::HistogramSet(const Buckets& buckets, std::size_t series, std::size_t shards)
    : buckets_(buckets), counts_(series * (buckets.upper.size() + 2), shards) {}

void HistogramSet::observe(std::size_t series, uint64_t ticks) noexcept {
  const auto& upper = buckets_.upper;
  // A value equal to a bound belongs to it: with bounds 1, 2, 4, a 2 gets index 1, a 3 index 2 and
  // a 5 index 3, past the last bound.
  const std::size_t bucket =
      static_cast<std::size_t>(std::lower_bound(upper.begin(), upper.end(), ticks) - upper.begin());
  counts_.add(series * stride() + bucket);
  counts_.add(series * stride() + stride() - 1, ticks);
}

HistogramReading HistogramSet::read(std::size_t series) const {
  HistogramReading reading;
  uint64_t below = 0;
  for (std::size_t bucket = 0; bucket + 1 < stride(); ++bucket) {
    below += counts_.total(series * stride() + bucket);
    reading.cumulative.push_back(below);
  }
  reading.count = below;
  reading.sum =
      static_cast<double>(counts_.total(series * stride() + stride() - 1)) / buckets_.ticksPerUnit;
  return reading;
}

}  // namespace server
}  // namespace vela
