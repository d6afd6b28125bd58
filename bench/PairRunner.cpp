/*
 * Publishes what a paired run measured: setPairCounters turns seconds into microsecond counters,
 * and report hands findings to Findings and labels the state.
 */
#include "PairRunner.h"

namespace vela {
namespace bench {

void setPairCounters(benchmark::State& state, const PairSamples& samples) {
  state.counters["lib_p50_us"] = samples.library.wallQuantile(0.5) * 1e6;
  state.counters["raw_p50_us"] = samples.raw.wallQuantile(0.5) * 1e6;
  state.counters["lib_p99_us"] = samples.library.wallQuantile(0.99) * 1e6;
  state.counters["raw_p99_us"] = samples.raw.wallQuantile(0.99) * 1e6;
  state.counters["lib_cpu_us"] = samples.library.meanCpu() * 1e6;
  state.counters["raw_cpu_us"] = samples.raw.meanCpu() * 1e6;
  state.counters["lib_switches"] = samples.library.meanSwitches();
  state.counters["raw_switches"] = samples.raw.meanSwitches();
  // Without heap passes both heap sets are empty, so the counters are left out rather than shown
  // as zero.
  if (samples.libraryHeap.size() > 0) {
    state.counters["lib_allocs"] = samples.libraryHeap.meanAllocations();
    state.counters["raw_allocs"] = samples.rawHeap.meanAllocations();
  }
}

void report(benchmark::State& state, const std::vector<Finding>& findings) {
  bool over = false;
  for (const Finding& finding : findings) {
    // One miss keeps over set whatever follows, and the loop goes on so that later findings are
    // recorded too.
    over = over || finding.verdict == Verdict::Over;
    Findings::record(finding);
  }
  if (over) state.SetLabel("over target");
}

}  // namespace bench
}  // namespace vela
