// The loop of a paired scenario: every iteration runs the library operation
// and the raw baseline once each, the order swapped from one iteration to the
// next so that neither side always follows the other. Time is measured with
// heap counting off, since counting costs per allocation and the side that
// allocates more would pay more; heap is measured in a few extra pairs with
// counting on.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

#include "Findings.h"
#include "Measure.h"

namespace vela {
namespace bench {

struct PairSamples {
  Samples library;  // time
  Samples raw;
  Samples libraryHeap;  // heap peaks and allocations; empty without heap passes
  Samples rawHeap;
};

// Each operation returns whether the exchange succeeded; a failure stops the
// scenario with an error, since a figure of failing calls means nothing.
template <typename Library, typename Raw>
PairSamples runPairs(benchmark::State& state, Library&& library, Raw&& raw, int heapPasses = 0) {
  PairSamples samples;
  bool libraryFirst = true;
  bool ok = true;
  auto side = [&ok](auto& operation, Samples& into) {
    into.add(measureOnce([&] { ok = operation() && ok; }));
  };
  for (auto _ : state) {
    if (libraryFirst) {
      side(library, samples.library);
      side(raw, samples.raw);
    } else {
      side(raw, samples.raw);
      side(library, samples.library);
    }
    libraryFirst = !libraryFirst;
    if (!ok) {
      state.SkipWithError("an exchange failed");
      return samples;
    }
  }
  HeapCounter::enable(true);
  for (int pass = 0; pass < heapPasses; ++pass) {
    side(library, samples.libraryHeap);
    side(raw, samples.rawHeap);
  }
  HeapCounter::enable(false);
  if (!ok) state.SkipWithError("an exchange failed");
  return samples;
}

// Heap passes per paired run, when the program counts heap at all.
constexpr int kHeapPasses = 5;

// The figures of a pair as counters of the benchmark's own output.
void setPairCounters(benchmark::State& state, const PairSamples& samples);

// Records the findings of one run of a scenario; its label says "over target"
// when one of them misses.
void report(benchmark::State& state, const std::vector<Finding>& findings);

}  // namespace bench
}  // namespace vela
