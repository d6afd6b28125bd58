#include "Pager.h"

#include <stdexcept>
#include <string>

namespace velatable {
namespace {

bool sortsAfter(const vela::RowPosition& a, const vela::RowPosition& b) {
  return a.partition != b.partition ? a.partition > b.partition : a.rowKey > b.rowKey;
}

}  // namespace

size_t readAllPages(int32_t pageSize, const PageFetcher& fetch, const RowSink& sink) {
  size_t total = 0;
  std::optional<vela::RowPosition> after;
  while (true) {
    RowPage answer = fetch(after, pageSize);
    for (const vela::DynamicRow& row : answer.rows) sink(row);
    total += answer.rows.size();
    if (!answer.hasMore) return total;
    if (answer.rows.empty() || !answer.next)
      throw std::runtime_error("the service says more rows follow but names no row to continue after");
    if (after && !sortsAfter(*answer.next, *after)) {
      throw std::runtime_error("the service did not move past the row " + after->partition + "/" +
                               after->rowKey + " when asked to continue after it");
    }
    after = std::move(answer.next);
  }
}

}  // namespace velatable
