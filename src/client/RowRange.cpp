/*
 * Lets a caller loop over the rows of a scan while pages are fetched one at a time. begin and each
 * step call fill, which loads a page once the current one is used up; the loop ends on the last
 * row or on a failure, so error_ tells the two apart.
 */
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

bool RowRange::fill() {
  // A loop, because a last page may be empty: the second pass then ends on more_.
  while (next_ >= page_.size()) {
    if (!more_ || error_) return false;
    Result<RowPage> page = client_.scanPage(ns_, table_, scan_);
    ++pages_;
    if (!page) {
      error_ = page.error();
      return false;
    }
    more_ = page->hasMore;
    // A service that ignores the page number answers the same rows again.
    const std::string firstKey =
        page->rows.empty() ? std::string()
                           : page->rows.front().partition + '\0' + page->rows.front().rowKey;
    // Without this check either answer could keep the loop fetching forever.
    if ((more_ && page->rows.empty()) ||
        (pages_ > 1 && !firstKey.empty() && firstKey == firstKeyOfLastPage_)) {
      error_ = answer::badAnswer("page " + std::to_string(scan_.page) +
                                 (page->rows.empty() ? " is empty but says more rows follow"
                                                     : " begins with the row of the page before") +
                                 ": the service does not page");
      return false;
    }
    firstKeyOfLastPage_ = firstKey;
    page_ = std::move(page->rows);
    next_ = 0;
    ++scan_.page;
  }
  return true;
}

}  // namespace vela
