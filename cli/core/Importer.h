// The import loop: rows from a source, sent in batches, progress reported
// after each batch.
#pragma once

#include <functional>
#include <vector>

#include "GenericRow.h"
#include "Progress.h"
#include "RowSource.h"

namespace velatable {

// Sends one batch; throws to stop the import. firstRow is the 0-based number
// of the batch's first row in the input, for messages.
using BatchWriter = std::function<void(std::vector<GenericRow>& batch, size_t firstRow)>;

// Reads the source to its end in batches of batchSize rows (at least 1); with
// force every row is written unconditionally (entity tag "*"). Returns the
// number of rows written. progress.finish() runs whether or not the import
// fails; an exception from the source or the writer passes through, with every
// batch before it already written.
size_t importRows(RowSource& source, size_t batchSize, bool force, const BatchWriter& write,
                  ProgressReporter& progress);

}  // namespace velatable
