// Each function registers the benchmarks of one scenario.
#pragma once

#include "BenchContext.h"

namespace vela {
namespace bench {

// B1: createNamespace, existTable, getRow against their raw baselines.
void registerSmallOperations(BenchContext& context);
// B2 and B3: addRows of 1,000 and of 10,000 rows.
void registerRowWrites(BenchContext& context);
// B4: scanRows pages of 1,000 and 10,000 rows.
void registerScans(BenchContext& context);
// B5: the B1 operations from 1, 4, 16 and 64 threads at once.
void registerConcurrency(BenchContext& context);
// B6: the local service alone, and an import through the command-line tool.
void registerService(BenchContext& context);
// B10: vela::Client beside the thirteen operations and the raw baseline.
void registerClient(BenchContext& context);

}  // namespace bench
}  // namespace vela
