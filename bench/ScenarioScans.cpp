// B4: scanRows pages of 1,000 and 10,000 rows into the caller's row class.
// The baseline reads the answer as text, parses it and fills the same rows
// straight from the parsed document.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchRow.h"
#include "Findings.h"
#include "PairRunner.h"
#include "Scenarios.h"
#include "Workload.h"
#include "vela/TableStore.h"

namespace vela {
namespace bench {
namespace {

namespace store = vela::HttpClient::TableStore;

constexpr double kMega = 1024.0 * 1024.0;

}  // namespace

void registerScans(BenchContext& context) {
  for (int count : {1000, 10000}) {
    const std::string name = "B4/scanRows/" + std::to_string(count);
    benchmark::RegisterBenchmark(name.c_str(), [&context, count](benchmark::State& state) {
      const std::u16string ns = kNamespace;
      const std::u16string table = pageTable(count);
      const std::shared_ptr<IRowScanFilter> filter = scanFilter(count);
      const store::RowFactory factory = [] { return std::make_shared<BenchRow>(); };
      const size_t expected = static_cast<size_t>(count);
      const RawClient raw = context.freshPair();

      const PairSamples s = runPairs(
          state,
          [&] { return store::scanRows(ns, table, filter.get(), factory).size() == expected; },
          [&] { return raw.scanRows(ns, table, count).size() == expected; }, context.heapPasses);
      setPairCounters(state, s);
      const std::string scenario =
          "B4 scanRows " + std::string(count == 1000 ? "1,000" : "10,000") + " rows";
      std::vector<Finding> findings = {
          atMost(scenario, "client CPU per call (ms)", s.library.meanCpu() * 1e3,
                 s.raw.meanCpu() * 1e3, 1.1, "≤ 1.1× raw"),
          info(scenario, "latency p50 (ms)", s.library.wallQuantile(0.5) * 1e3,
               s.raw.wallQuantile(0.5) * 1e3),
          info(scenario, "answer body (MB)", static_cast<double>(pageAnswer(count).size()) / kMega),
      };
      if (s.libraryHeap.size() > 0) {
        findings.push_back(atMost(scenario, "peak extra heap (MB)",
                                  s.libraryHeap.medianHeapPeak() / kMega,
                                  s.rawHeap.medianHeapPeak() / kMega, 1.1, "≤ 1.1× raw"));
        findings.push_back(info(scenario, "allocations per row",
                                s.libraryHeap.meanAllocations() / count,
                                s.rawHeap.meanAllocations() / count));
      }
      report(state, findings);
    })->Unit(benchmark::kMillisecond);
  }
}

}  // namespace bench
}  // namespace vela
