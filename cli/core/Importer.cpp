#include "Importer.h"

#include "RowText.h"
#include "vela/PageLimits.h"

namespace velatable {
namespace {

// Index i means the same row in all three vectors, so a refused row can be reported with its line
// and text. They must be filled and cleared together.
struct Pending {
  std::vector<vela::DynamicRow> rows;
  std::vector<size_t> lines;
  std::vector<std::string> raws;

  void clear() {
    rows.clear();
    lines.clear();
    raws.clear();
  }
};

}  // namespace

// Lengths in UTF-8 bytes, as the service counts them.
std::optional<std::string> rowProblem(const vela::DynamicRow& row) {
  const size_t partitionBytes = partitionOf(row).size();
  if (partitionBytes > vela::limits::kMaxKeyBytes)
    return "partition is " + std::to_string(partitionBytes) + " bytes long; at most " +
           std::to_string(vela::limits::kMaxKeyBytes);
  const size_t rowKeyBytes = rowKeyOf(row).size();
  if (rowKeyBytes > vela::limits::kMaxKeyBytes)
    return "rowKey is " + std::to_string(rowKeyBytes) + " bytes long; at most " +
           std::to_string(vela::limits::kMaxKeyBytes);
  for (const FieldText& field : fieldTexts(row)) {
    if (field.name.size() > vela::limits::kMaxNameBytes)
      return "field name " + field.name.substr(0, 40) + "... is " +
             std::to_string(field.name.size()) + " bytes long; at most " +
             std::to_string(vela::limits::kMaxNameBytes);
  }
  return std::nullopt;
}

void importRows(RowSource& source, const ImportSettings& settings, const BatchWriter& write,
                const RejectSink& reject, ProgressReporter& progress, ImportTally& tally) {
  const size_t batchSize = settings.batchSize == 0 ? 1 : settings.batchSize;
  Pending batch;
  size_t lastLineRead = 0;
  const auto rejectRow = [&](size_t line, const std::string& raw, const std::string& reason) {
    ++tally.rejected;
    reject(line, raw, reason);
  };
  const auto flush = [&] {
    if (!batch.rows.empty() && !settings.dryRun) {
      tally.sendingThroughLine = lastLineRead;
      try {
        write(batch.rows);
      } catch (const BatchRefused&) {
        if (!settings.continueOnError) throw;
        // The batch is all or nothing: one row at a time finds the refused ones.
        for (size_t i = 0; i < batch.rows.size(); ++i) {
          try {
            write({batch.rows[i]});
          } catch (const BatchRefused& refusal) {
            rejectRow(batch.lines[i], batch.raws[i], refusal.what());
            continue;
          }
          ++tally.imported;
        }
        batch.rows.clear();
      }
    }
    tally.imported += batch.rows.size();
    tally.doneThroughLine = lastLineRead;
    tally.sendingThroughLine = 0;
    batch.clear();
    progress.update(tally.imported);
  };
  try {
    for (;;) {
      std::optional<SourceRow> next;
      try {
        next = source.next();
      } catch (const RowError& error) {
        if (!settings.continueOnError) throw;
        lastLineRead = error.line();
        rejectRow(error.line(), error.raw(), error.reason());
        continue;
      }
      tally.skipped = source.skipped();
      if (!next) break;
      lastLineRead = next->line;
      if (auto problem = rowProblem(next->row)) {
        if (!settings.continueOnError) throw RowError("line", next->line, next->raw, *problem);
        rejectRow(next->line, next->raw, *problem);
        continue;
      }
      if (settings.force) next->row.setETag(u"*");
      batch.rows.push_back(std::move(next->row));
      batch.lines.push_back(next->line);
      batch.raws.push_back(std::move(next->raw));
      if (batch.rows.size() == batchSize) flush();
    }
    flush();
    tally.skipped = source.skipped();
  } catch (...) {
    progress.finish(tally.imported);
    throw;
  }
  progress.finish(tally.imported);
}

}  // namespace velatable
