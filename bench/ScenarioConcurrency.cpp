// B5: the small operations of B1 from 1, 4, 16 and 64 threads at once. Each
// side runs alone for a phase, all threads together, the sides alternating
// phase by phase; throughput is calls per second of wall time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Findings.h"
#include "Measure.h"
#include "PairRunner.h"
#include "Scenarios.h"
#include "SmallOperations.h"

namespace vela {
namespace bench {
namespace {

// Sums over the phases of one side. Rates and per-call figures come from dividing the sums at the
// end, so a phase with more calls weighs more.
struct SideTotals {
  double calls = 0;
  double wall = 0;
  double cpu = 0;
  double failures = 0;
  double switches = 0;
  Samples latencies;
};

// One phase of one side: `threads` callers, each cycling through the
// operations until the deadline.
void runPhase(BenchContext& context, int threads, bool library, SideTotals& totals) {
  const RawClient raw = context.freshPair();
  const std::vector<SmallOperation> operations = smallOperations(raw);
  const double seconds = context.phaseSeconds;
  // One slot per thread, so workers record without a lock; the slots are merged after the joins.
  std::vector<Samples> latencies(static_cast<size_t>(threads));
  std::vector<long> failures(static_cast<size_t>(threads), 0);
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<double> deadline{0};
  std::vector<std::thread> workers;
  workers.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // Each worker reports in and spins until go, which keeps thread creation out of the measured
      // span.
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      const double end = deadline.load();
      // Starting at t spreads the threads over the operations: with 3 of them, thread 4 begins at
      // 4 % 3 = 1. The deadline is tested before a call, so one begun in time is finished and
      // counted.
      for (size_t k = static_cast<size_t>(t); wallSeconds() < end; ++k) {
        const SmallOperation& operation = operations[k % operations.size()];
        const double start = wallSeconds();
        const bool ok = library ? operation.library() : operation.raw();
        latencies[static_cast<size_t>(t)].addLatency(wallSeconds() - start);
        if (!ok) ++failures[static_cast<size_t>(t)];
      }
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  const double switches0 = processContextSwitches();
  const double cpu0 = processCpuSeconds();
  const double wall0 = wallSeconds();
  // Must precede go: a worker reads the deadline once, right after it sees go, and with the order
  // swapped could find 0 and make no calls.
  deadline.store(wall0 + seconds);
  go.store(true);
  for (std::thread& worker : workers) worker.join();
  // Wall time runs to the last join, past the deadline, and so covers the late calls that are
  // counted too.
  totals.wall += wallSeconds() - wall0;
  totals.cpu += processCpuSeconds() - cpu0;
  totals.switches += processContextSwitches() - switches0;
  for (size_t t = 0; t < latencies.size(); ++t) {
    totals.calls += static_cast<double>(latencies[t].size());
    totals.failures += static_cast<double>(failures[t]);
    totals.latencies.append(latencies[t]);
  }
}

// Also the key by which the 16-thread run looks up the 4-thread finding, so recording and lookup
// must both build it here.
std::string scenarioName(const BenchContext& context, int threads) {
  return "B5 " + context.poolLabel + ", " + std::to_string(threads) +
         (threads == 1 ? " thread" : " threads");
}

constexpr char kThroughput[] = "throughput (calls/s)";

}  // namespace

void registerConcurrency(BenchContext& context) {
  for (int threads : context.threadCounts) {
    const std::string name = "B5/" + context.poolLabel + "/threads:" + std::to_string(threads);
    // The lambda runs after this loop is done, so threads is captured by value; context is held by
    // reference and must outlive the run.
    benchmark::RegisterBenchmark(
        name.c_str(),
        [&context, threads](benchmark::State& state) {
          SideTotals library;
          SideTotals raw;
          for (auto _ : state) {
            // One iteration holds all rounds: 6 rounds of two 0.25 s phases take at least 3 s.
            for (int round = 0; round < context.phaseRounds; ++round) {
              const bool libraryFirst = round % 2 == 0;
              // Round 0 runs library then raw, round 1 raw then library. The flag and the totals
              // switch together, so each phase adds to its own side.
              runPhase(context, threads, libraryFirst, libraryFirst ? library : raw);
              runPhase(context, threads, !libraryFirst, libraryFirst ? raw : library);
            }
          }
          // Leaves before the divisions below, and no finding is recorded.
          if (library.failures > 0 || raw.failures > 0) {
            state.SkipWithError("an exchange failed");
            return;
          }
          const double libraryRate = library.calls / library.wall;
          const double rawRate = raw.calls / raw.wall;
          state.counters["lib_calls_per_s"] = libraryRate;
          state.counters["raw_calls_per_s"] = rawRate;
          state.counters["lib_p99_us"] = library.latencies.wallQuantile(0.99) * 1e6;
          state.counters["raw_p99_us"] = raw.latencies.wallQuantile(0.99) * 1e6;
          state.counters["lib_switches"] = library.switches / library.calls;
          state.counters["raw_switches"] = raw.switches / raw.calls;

          const std::string scenario = scenarioName(context, threads);
          std::vector<Finding> findings = {
              atLeast(scenario, kThroughput, libraryRate, rawRate, 0.9, "≥ 0.9× raw"),
              info(scenario, "latency p99 (µs)", library.latencies.wallQuantile(0.99) * 1e6,
                   raw.latencies.wallQuantile(0.99) * 1e6),
              info(scenario, "latency p50 (µs)", library.latencies.wallQuantile(0.5) * 1e6,
                   raw.latencies.wallQuantile(0.5) * 1e6),
              info(scenario, "client CPU per call (µs)", library.cpu / library.calls * 1e6,
                   raw.cpu / raw.calls * 1e6),
          };
          // Needs the 4-thread run to have recorded its finding already, so 4 has to come before
          // 16 in threadCounts; when that finding is absent the comparison is dropped. The raw
          // column here holds the library's own 4-thread rate: 900 calls/s against 1,000 is 0.9
          // and misses the 1.0 target.
          if (threads == 16) {
            if (auto four = Findings::find(scenarioName(context, 4), kThroughput)) {
              const std::string scenario16 = "B5 " + context.poolLabel + ", 16 vs 4 threads";
              findings.push_back(atLeast(scenario16, "library calls/s; raw column: 4 threads",
                                         libraryRate, four->library, 1.0, "≥ 1.0× 4 threads"));
              // The same comparison for the baseline tells the library's share
              // from cpprestsdk's own.
              if (four->raw) {
                findings.push_back(
                    info(scenario16, "raw calls/s; raw column: 4 threads", rawRate, *four->raw));
              }
            }
          }
          report(state, findings);
        })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace bench
}  // namespace vela
