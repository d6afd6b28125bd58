#include "Measure.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <numeric>

namespace vela {
namespace bench {
namespace {

double seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Value>
double quantile(std::vector<Value> values, double q) {
  // Takes its values by copy because nth_element reorders them. The index is rounded down and
  // capped at the last element: ten values with q 0.5 give index 5, the sixth smallest, and q 1
  // gives the largest.
  if (values.empty()) return 0;
  const size_t index =
      std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end());
  return static_cast<double>(values[index]);
}

// The mean of one member over the samples; 0 for none.
double meanOf(const std::vector<Sample>& samples, double Sample::*member) {
  if (samples.empty()) return 0;
  double total = 0;
  for (const Sample& sample : samples) total += sample.*member;
  return total / static_cast<double>(samples.size());
}

}  // namespace

// Counts the CPU time of all threads in the process, so it can grow faster than wall time.
double processCpuSeconds() { return seconds(CLOCK_PROCESS_CPUTIME_ID); }
// The monotonic clock has an arbitrary start, so only differences between two readings mean
// something.
double wallSeconds() { return seconds(CLOCK_MONOTONIC); }

double processContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Adds voluntary switches, such as blocking on a socket, to the forced ones.
  return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

double Samples::wallQuantile(double q) const {
  std::vector<double> walls;
  walls.reserve(samples_.size());
  for (const Sample& sample : samples_) walls.push_back(sample.wall);
  return quantile(std::move(walls), q);
}

double Samples::meanCpu() const { return meanOf(samples_, &Sample::cpu); }

double Samples::meanSwitches() const { return meanOf(samples_, &Sample::switches); }

double Samples::meanAllocations() const { return meanOf(samples_, &Sample::allocations); }

double Samples::medianHeapPeak() const {
  std::vector<int64_t> peaks;
  peaks.reserve(samples_.size());
  for (const Sample& sample : samples_) peaks.push_back(sample.heapPeak);
  // With an even number of samples this is the upper of the two middle values, not their average.
  return quantile(std::move(peaks), 0.5);
}

}  // namespace bench
}  // namespace vela
