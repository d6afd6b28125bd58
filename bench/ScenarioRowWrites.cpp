// B2 and B3: addRows of 1,000 and of 10,000 rows with four typed fields each.
// The baseline builds the same body from the caller's native fields with
// vectors of moved members, serialises it and posts it with a new client.
#include <benchmark/benchmark.h>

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

// These counts are both the batch sizes and the divisors of the per-row figures, and
// registerRowWrites compares against kSmallBatch to choose between the B2 and the B3 findings.
constexpr int kSmallBatch = 1000;
constexpr int kLargeBatch = 10000;
// kB2 and kCpuPerRow together form the key under which largeBatchFindings looks up the B2 figure,
// so a changed label must change in both places at once.
constexpr char kB2[] = "B2 addRows 1,000 rows";
constexpr char kB3[] = "B3 addRows 10,000 rows";
constexpr char kCpuPerRow[] = "client CPU per row (µs)";

constexpr double kMega = 1024.0 * 1024.0;

// The CPU per call carries the limit; the other figures are for information. Samples are in
// seconds, so 0.002 s per call is shown as 2 ms per call and, over 1,000 rows, as 2 µs per row.
std::vector<Finding> smallBatchFindings(const PairSamples& s, double bodyBytes) {
  std::vector<Finding> findings = {
      atMost(kB2, "client CPU per call (ms)", s.library.meanCpu() * 1e3, s.raw.meanCpu() * 1e3, 1.2,
             "≤ 1.2× raw"),
      info(kB2, kCpuPerRow, s.library.meanCpu() * 1e6 / kSmallBatch,
           s.raw.meanCpu() * 1e6 / kSmallBatch),
      info(kB2, "latency p50 (ms)", s.library.wallQuantile(0.5) * 1e3,
           s.raw.wallQuantile(0.5) * 1e3),
      info(kB2, "request body (MB)", bodyBytes / kMega),
  };
  // Without heap samples there is no median or mean to state, so the heap lines are left out
  // instead of being shown as zero.
  if (s.libraryHeap.size() > 0) {
    findings.push_back(info(kB2, "peak extra heap (MB)", s.libraryHeap.medianHeapPeak() / kMega,
                            s.rawHeap.medianHeapPeak() / kMega));
    findings.push_back(info(kB2, "allocations per row",
                            s.libraryHeap.meanAllocations() / kSmallBatch,
                            s.rawHeap.meanAllocations() / kSmallBatch));
  }
  return findings;
}

std::vector<Finding> largeBatchFindings(const PairSamples& s, double bodyBytes) {
  const double perRow = s.library.meanCpu() * 1e6 / kLargeBatch;
  std::vector<Finding> findings;
  // B3 holds the library against itself, to show that the cost per row does not grow with the
  // batch. If B2 gave 2 µs per row, the limit here is 2.4 µs, or 24 ms for the whole call. A run
  // that selects B3 alone finds no B2 figure and reports without a limit.
  if (auto small = Findings::find(kB2, kCpuPerRow)) {
    findings.push_back(atMost(kB3, "library CPU per row (µs); raw column: B2's library", perRow,
                              small->library, 1.2, "≤ 1.2× B2's"));
  } else {
    findings.push_back(info(kB3, "library CPU per row (µs); B2 not run", perRow));
  }
  if (s.libraryHeap.size() > 0) {
    // The second column holds the body size here, not the baseline's heap, so a body of 4 MB
    // allows a peak of 40 MB.
    findings.push_back(atMost(kB3, "library peak extra heap (MB); raw column: body size",
                              s.libraryHeap.medianHeapPeak() / kMega, bodyBytes / kMega, 10.0,
                              "≤ 10× body size"));
    findings.push_back(info(kB3, "peak extra heap (MB)", s.libraryHeap.medianHeapPeak() / kMega,
                            s.rawHeap.medianHeapPeak() / kMega));
  }
  findings.push_back(
      info(kB3, "client CPU per call (ms)", s.library.meanCpu() * 1e3, s.raw.meanCpu() * 1e3));
  findings.push_back(info(kB3, "latency p50 (ms)", s.library.wallQuantile(0.5) * 1e3,
                          s.raw.wallQuantile(0.5) * 1e3));
  return findings;
}

}  // namespace

void registerRowWrites(BenchContext& context) {
  // The small batch is registered first because the B3 findings read what B2 has reported.
  for (int count : {kSmallBatch, kLargeBatch}) {
    const std::string name =
        (count == kSmallBatch ? "B2/addRows/" : "B3/addRows/") + std::to_string(count);
    // The body runs after this function has returned: count is copied, while context is held by
    // reference and must outlive the benchmark run.
    benchmark::RegisterBenchmark(name.c_str(), [&context, count](benchmark::State& state) {
      const std::u16string ns = kNamespace;
      const std::u16string table = kTable;
      // The pointers refer to elements of rows, so rows must not grow or move while they are in
      // use.
      std::vector<BenchRow> rows = makeRows(count);
      const std::vector<ITableRow*> pointers = pointersTo(rows);
      const RawClient raw = context.freshPair();
      const double bodyBytes = static_cast<double>(raw.addRowsBody(rows).serialize().size());

      const PairSamples s = runPairs(
          state, [&] { return store::addRows(ns, table, pointers); },
          [&] { return raw.addRows(ns, table, rows); }, context.heapPasses);
      setPairCounters(state, s);
      report(state, count == kSmallBatch ? smallBatchFindings(s, bodyBytes)
                                         : largeBatchFindings(s, bodyBytes));
    })->Unit(benchmark::kMillisecond);
  }
}

}  // namespace bench
}  // namespace vela
