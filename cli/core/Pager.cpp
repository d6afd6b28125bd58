/*
 * Pulls pages from a fetch callback one after another and passes their rows to a sink, holding a
 * single page at a time.
 */
#include "Pager.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace velatable {

size_t readAllPages(int32_t firstPage, int32_t pageSize, const PageFetcher& fetch,
                    const RowSink& sink) {
  size_t total = 0;
  std::pair<std::u16string, std::u16string> previousFirstKey;
  bool havePrevious = false;
  for (int32_t page = firstPage;; ++page) {
    const RowPage answer = fetch(page, pageSize);
    if (!answer.rows.empty()) {
      const vela::DynamicRow& first = answer.rows.front();
      const std::pair<std::u16string, std::u16string> firstKey{first.getPartitionKey(),
                                                               first.getRowKey()};
      // Checked before the sink gets this page, so a repeated page throws without its rows being
      // delivered twice.
      if (havePrevious && firstKey == previousFirstKey) {
        throw std::runtime_error("the service returned the same rows for pages " +
                                 std::to_string(page - 1) + " and " + std::to_string(page));
      }
      previousFirstKey = firstKey;
      havePrevious = true;
    }
    for (const vela::DynamicRow& row : answer.rows) sink(row);
    total += answer.rows.size();
    // An empty page ends the scan even if it claims hasMore, so the loop cannot spin on empty
    // answers.
    if (!answer.hasMore || answer.rows.empty()) return total;
  }
}

}  // namespace velatable
