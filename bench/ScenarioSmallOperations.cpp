// B1: one small exchange at a time. The library must stay within 10% of a bare
// cpprestsdk request of the same bytes, in latency and in CPU.
#include <benchmark/benchmark.h>

#include "Findings.h"
#include "PairRunner.h"
#include "Scenarios.h"
#include "SmallOperations.h"

namespace vela {
namespace bench {

void registerSmallOperations(BenchContext& context) {
  for (size_t index = 0; index < kSmallOperationCount; ++index) {
    const std::string operationName = smallOperationName(index);
    const std::string name = "B1/" + operationName;
    // A sized pool is named, so that both runs can stand in one table.
    const std::string scenario =
        "B1 " + operationName +
        (context.poolLabel == "default pool" ? "" : " (" + context.poolLabel + ")");
    benchmark::RegisterBenchmark(name.c_str(), [&context, index,
                                                scenario](benchmark::State& state) {
      const RawClient raw = context.freshPair();
      const SmallOperation operation = smallOperations(raw)[index];
      const PairSamples s = runPairs(state, operation.library, operation.raw);
      setPairCounters(state, s);
      report(state, {
                        atMost(scenario, "latency p50 (µs)", s.library.wallQuantile(0.5) * 1e6,
                               s.raw.wallQuantile(0.5) * 1e6, 1.10, "≤ 1.10× raw"),
                        atMost(scenario, "client CPU per call (µs)", s.library.meanCpu() * 1e6,
                               s.raw.meanCpu() * 1e6, 1.10, "≤ 1.10× raw"),
                        info(scenario, "latency p99 (µs)", s.library.wallQuantile(0.99) * 1e6,
                             s.raw.wallQuantile(0.99) * 1e6),
                    });
    })->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace bench
}  // namespace vela
