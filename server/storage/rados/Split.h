// The split of a partition's range that grew past splitRows() (RangeMap.h;
// docs/decisions/0023, "Splits"), as a run of ordinary units, each a step:
//   start  a new, empty range is put before the oversized one (same low)
//          and the partition object names the pair in "split";
//   move   the lowest rows of the oversized range go to the new one, at most
//          splitStepRows() a unit, and the low between them moves past them;
//   end    once the new range holds half, "split" is cleared.
// Between any two steps the map is whole and every row is in the range its
// key falls in, so a splitter that dies leaves a partition that reads and
// writes as it should, and the next splitter of it (any instance) goes on
// from the map. Each step reads the partition object and the objects it
// moves rows between and commits guarded on them, so two splitters of one
// partition, or a writer of it, make each other run again, never both win.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "storage/rados/Reads.h"

namespace vela {
namespace server {
namespace rados {

struct SplitStep {
  std::set<std::string> written;  // the data objects the step writes
  bool more = false;              // another step is due
};

// The next step of splitting partition's ranges past threshold rows, read
// and written in the unit of reads and writes; nothing written when no
// range is past it.
SplitStep splitStep(Reads& reads, Reads::Writes& writes, int64_t tableId, const std::string& partition,
                    int64_t threshold);

// Rows a move step takes: a quarter of the threshold, at most 500 (a unit
// of the size of a large batch).
int64_t splitStepRows(int64_t threshold);

}  // namespace rados
}  // namespace server
}  // namespace vela
