// Timing one operation: wall time, the CPU time of the whole process (the
// answer server runs in another process, so that is the client's CPU,
// cpprestsdk's pool threads included) and, when counting is on, its extra
// peak heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "HeapCounter.h"

namespace vela {
namespace bench {

// Seconds of CPU used by every thread of this process so far.
double processCpuSeconds();
// Seconds on a monotonic clock.
double wallSeconds();
// Context switches of every thread of this process so far. On a virtual
// machine a thread hand-off costs far more than the work it hands off, so
// this often explains a CPU figure.
double processContextSwitches();

struct Sample {
  double wall = 0;         // seconds
  double cpu = 0;          // seconds
  int64_t heapPeak = 0;    // bytes above the level at the start
  double switches = 0;     // context switches
  double allocations = 0;  // heap allocations, when counting is on
};

template <typename Operation>
Sample measureOnce(Operation&& operation) {
  HeapPeakProbe heap;
  Sample sample;
  const double switches0 = processContextSwitches();
  const double cpu0 = processCpuSeconds();
  const double wall0 = wallSeconds();
  operation();
  sample.wall = wallSeconds() - wall0;
  sample.cpu = processCpuSeconds() - cpu0;
  sample.switches = processContextSwitches() - switches0;
  sample.heapPeak = heap.extraPeak();
  sample.allocations = static_cast<double>(heap.allocations());
  return sample;
}

class Samples {
 public:
  void add(const Sample& sample) { samples_.push_back(sample); }
  void addLatency(double wall) { samples_.push_back(Sample{wall, 0, 0, 0, 0}); }
  void append(const Samples& other) {
    samples_.insert(samples_.end(), other.samples_.begin(), other.samples_.end());
  }
  size_t size() const { return samples_.size(); }

  // Wall time at quantile q (0.5: median), seconds.
  double wallQuantile(double q) const;
  // Mean CPU seconds per operation.
  double meanCpu() const;
  double meanSwitches() const;
  double meanAllocations() const;
  // The median of the extra peaks: one stray allocation on another thread
  // must not decide the figure.
  double medianHeapPeak() const;

 private:
  std::vector<Sample> samples_;
};

}  // namespace bench
}  // namespace vela
