#include "Pager.h"

#include <stdexcept>
#include <string>

namespace velatable {

size_t readAllPages(int32_t firstPage, int32_t pageSize, const PageFetcher& fetch, const RowSink& sink) {
  size_t total = 0;
  std::u16string previousFirstKey;
  bool havePrevious = false;
  for (int32_t page = firstPage;; ++page) {
    const std::vector<GenericRow> rows = fetch(page, pageSize);
    if (!rows.empty()) {
      const std::u16string firstKey = rows.front().getPartitionKey() + u'\n' + rows.front().getRowKey();
      if (havePrevious && firstKey == previousFirstKey) {
        throw std::runtime_error("the service returned the same rows for pages " + std::to_string(page - 1) +
                         " and " + std::to_string(page));
      }
      previousFirstKey = firstKey;
      havePrevious = true;
    }
    for (const GenericRow& row : rows) sink(row);
    total += rows.size();
    if (rows.size() < static_cast<size_t>(pageSize) || pageSize <= 0) return total;
  }
}

}  // namespace velatable
