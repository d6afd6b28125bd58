#include "Pager.h"

#include <stdexcept>
#include <string>

namespace velatable {

size_t readAllPages(int32_t firstPage, int32_t pageSize, const PageFetcher& fetch,
                    const RowSink& sink) {
  size_t total = 0;
  std::string previousFirstKey;
  bool havePrevious = false;
  for (int32_t page = firstPage;; ++page) {
    const RowPage answer = fetch(page, pageSize);
    if (!answer.rows.empty()) {
      const GenericRow& first = answer.rows.front();
      // The length keeps "ab"+"c" and "a"+"bc" apart.
      const std::string firstKey =
          std::to_string(first.partition().size()) + ":" + first.partition() + first.rowKey();
      if (havePrevious && firstKey == previousFirstKey) {
        throw std::runtime_error("the service returned the same rows for pages " +
                                 std::to_string(page - 1) + " and " + std::to_string(page));
      }
      previousFirstKey = firstKey;
      havePrevious = true;
    }
    for (const GenericRow& row : answer.rows) sink(row);
    total += answer.rows.size();
    if (!answer.hasMore || answer.rows.empty()) return total;
  }
}

}  // namespace velatable
