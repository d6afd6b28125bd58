#include "Importer.h"

#include "Text.h"

namespace velatable {

size_t importRows(RowSource& source, size_t batchSize, bool force, const BatchWriter& write,
                  ProgressReporter& progress) {
  if (batchSize == 0) batchSize = 1;
  size_t written = 0;
  std::vector<GenericRow> batch;
  batch.reserve(batchSize);
  const auto flush = [&] {
    if (batch.empty()) return;
    write(batch, written);
    written += batch.size();
    batch.clear();
    progress.update(written);
  };
  try {
    while (auto row = source.next()) {
      if (force) row->setETag(u"*");
      batch.push_back(std::move(*row));
      if (batch.size() == batchSize) flush();
    }
    flush();
  } catch (...) {
    progress.finish(written);
    throw;
  }
  progress.finish(written);
  return written;
}

}  // namespace velatable
