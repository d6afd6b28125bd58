// The import loop: rows from a source, checked, sent in batches, progress
// reported after each batch. A row that cannot be read or that the service
// refuses either stops the import or, with continueOnError, is handed to the
// reject sink while the rest goes on.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Progress.h"
#include "RowSource.h"
#include "vela/DynamicRow.h"

namespace velatable {

// The service refused a batch as a whole; the message is its reason.
class BatchRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sends one batch. Throws BatchRefused for a refusal; anything else thrown
// stops the import whatever the settings.
using BatchWriter = std::function<void(const std::vector<vela::DynamicRow>& batch)>;
// One rejected row: its line, its text as read and why.
using RejectSink =
    std::function<void(size_t line, const std::string& raw, const std::string& reason)>;

struct ImportSettings {
  size_t batchSize = 500;  // at least 1
  bool force = false;      // every row written unconditionally (entity tag "*")
  bool dryRun = false;     // read and check everything, send nothing
  bool continueOnError = false;
};

// Where an import stands; kept up to date as it runs, so that a failed
// import can still say how far it came.
struct ImportTally {
  size_t imported = 0;  // written (for a dry run: would be written)
  size_t rejected = 0;
  size_t skipped = 0;
  // The last line of the input up to which everything is done: a new run
  // with --skip-lines of it goes on where this one stopped.
  size_t doneThroughLine = 0;
  // The last line of the batch being written when the import stopped, 0 for
  // none: where a write whose answer was lost may have stored it.
  size_t sendingThroughLine = 0;
};

// The checks the service would make that need no service: key and name
// lengths, reserved field names. The reason, or nullopt for a good row.
std::optional<std::string> rowProblem(const vela::DynamicRow& row);

// Reads the source to its end. A refused batch under continueOnError is sent
// again row by row, so that only the refused rows are rejected.
// progress.finish() runs whether or not the import fails; an exception
// passes through with every batch before it written and tally telling so.
void importRows(RowSource& source, const ImportSettings& settings, const BatchWriter& write,
                const RejectSink& reject, ProgressReporter& progress, ImportTally& tally);

}  // namespace velatable
