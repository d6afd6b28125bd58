#include "client/AnswerReader.h"
#include "vela/Client.h"

namespace vela {

RowRange::RowRange(Client client, std::string ns, std::string table, Scan scan)
    : client_(std::move(client)),
      ns_(std::move(ns)),
      table_(std::move(table)),
      scan_(std::move(scan)) {}

RowRange::iterator RowRange::begin() { return iterator(fill() ? this : nullptr); }

RowRange::iterator RowRange::end() { return iterator(nullptr); }

// The reference is valid until a step loads the next page, which replaces page_.
Record& RowRange::iterator::operator*() const { return range_->page_[range_->next_]; }

RowRange::iterator& RowRange::iterator::operator++() {
  ++range_->next_;
  if (!range_->fill()) range_ = nullptr;
  return *this;
}

namespace {

bool sortsAfter(const Record& row, const RowPosition& position) {
  return row.partition != position.partition ? row.partition > position.partition
                                             : row.rowKey > position.rowKey;
}

}  // namespace

// Each page after the first continues after the key the one before named,
// so rows written or removed meanwhile shift no page: every row present for
// the whole scan comes once. Only the first may go by page number.
bool RowRange::fill() {
  while (next_ >= page_.size()) {
    if (!more_ || error_) return false;
    Result<RowPage> page = client_.scanPage(ns_, table_, scan_);
    ++pages_;
    if (!page) {
      error_ = page.error();
      return false;
    }
    more_ = page->hasMore;
    const char* fault = nullptr;
    if (more_ && page->rows.empty()) {
      fault = "is empty but says more rows follow";
    } else if (scan_.after && !page->rows.empty() && !sortsAfter(page->rows.front(), *scan_.after)) {
      // A service that ignores "after" answers the same rows again.
      fault = "does not begin after the row it was asked to continue after";
    }
    if (fault != nullptr) {
      error_ = answer::badAnswer("page " + std::to_string(pages_) + " " + fault +
                                 ": the service does not page");
      return false;
    }
    page_ = std::move(page->rows);
    next_ = 0;
    if (more_) {
      // The last row is where the next page starts when the answer names
      // no other place.
      scan_.after = page->next ? std::move(*page->next)
                               : RowPosition{page_.back().partition, page_.back().rowKey};
      scan_.page = 0;
    }
  }
  return true;
}

}  // namespace vela
