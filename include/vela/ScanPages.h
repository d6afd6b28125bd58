// The page loop of scanRows: every page of a scan from the filter's page
// number on, row by row, until a short page, the caller's word or a failure.
//
//   auto filter = vela::IRowScanFilter::create();
//   filter->setPartitionKey(u"staff");
//   filter->setPageSize(500);
//   const auto summary = store::forEachRow<PersonRow>(u"hr", u"people", filter.get(),
//       [&](const PersonRow& person) { names.push_back(person.name); });
//   if (summary.failed()) { /* the last error says why, as the failed call left it */ }
//
// scanRows answers a failure with an empty page, so an empty page counts as
// a failure exactly when the calling thread's last error is set afterwards:
// when a standard exception ended the call (no connection, a broken or
// non-JSON answer, a row that deserialize refused). A failure that sets no
// last error (an HTTP status other than 200, a result code other than 10000)
// looks like an empty last page to every caller of scanRows; only the host's
// log tells the two apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vela/PageLimits.h"
#include "vela/ScanFilter.h"
#include "vela/TableStore.h"
#include "vela/host/ErrorInfoManager.h"

namespace vela {
namespace HttpClient {
namespace TableStore {

enum class ScanEnd : int32_t {
  LastPage,      // a page shorter than the page size (an empty one included)
  Stopped,       // the callback returned false
  Failed,        // a call failed; the loop made no call after it
  RepeatedPage,  // a page began with the same row as the page before: the
                 // service does not page, and the loop would never end
};

struct ScanSummary {
  ScanEnd end = ScanEnd::LastPage;
  int32_t calls = 0;     // scanRows calls made, the failed one included
  int32_t lastPage = 0;  // page number of the last call: after a failure, where to resume
  std::size_t rows = 0;  // rows handed to the callback

  bool failed() const { return end == ScanEnd::Failed; }
};

namespace detail {

// A page is short when it holds fewer rows than the service's page size.
using limits::servicePageSize;

inline bool lastCallFailed() {
  return VelaErrorInfoManager::getInstance().GetLastError(currentThreadId()).type != ErrorTypeNone;
}

// Puts the caller's page number back however the loop ends.
class PageNumberRestorer {
 public:
  explicit PageNumberRestorer(IRowScanFilter* filter)
      : filter_(filter), page_(filter->getPageNumber()) {}
  ~PageNumberRestorer() { filter_->setPageNumber(page_); }
  PageNumberRestorer(const PageNumberRestorer&) = delete;
  PageNumberRestorer& operator=(const PageNumberRestorer&) = delete;

 private:
  IRowScanFilter* filter_;
  int32_t page_;
};

// Calls onRow with the row (as Row&, or as its shared pointer when onRow
// takes that) and turns its answer into "go on": void and true go on.
template <class Row, class OnRow>
bool handOver(const std::shared_ptr<ITableRow>& made, OnRow& onRow) {
  const std::shared_ptr<Row> row = std::static_pointer_cast<Row>(made);
  if constexpr (std::is_invocable_v<OnRow&, Row&>) {
    using Answer = std::invoke_result_t<OnRow&, Row&>;
    if constexpr (std::is_void_v<Answer>) {
      onRow(*row);
      return true;
    } else {
      return static_cast<bool>(onRow(*row));
    }
  } else {
    static_assert(
        std::is_invocable_v<OnRow&, const std::shared_ptr<Row>&>,
        "the callback takes the row (Row&) or its shared pointer and returns void or bool");
    using Answer = std::invoke_result_t<OnRow&, const std::shared_ptr<Row>&>;
    if constexpr (std::is_void_v<Answer>) {
      onRow(row);
      return true;
    } else {
      return static_cast<bool>(onRow(row));
    }
  }
}

template <class Row, class OnRow>
ScanSummary scanPages(const std::u16string& namespaceName, const std::u16string& tableName,
                      IRowScanFilter* filter, const RowFactory& rowFactory, OnRow& onRow) {
  if (filter == nullptr) throw std::invalid_argument("scan: no filter");
  if (filter->getPageNumber() < 0 || filter->getPageSize() < 0) {
    throw std::invalid_argument("scan: the page number and the page size must not be negative");
  }
  const PageNumberRestorer restorer(filter);
  const std::size_t pageSize = static_cast<std::size_t>(servicePageSize(filter->getPageSize()));
  ScanSummary summary;
  std::pair<std::u16string, std::u16string> previousFirstRow;
  for (int32_t page = filter->getPageNumber();; ++page) {
    filter->setPageNumber(page);
    const std::vector<std::shared_ptr<ITableRow>> rows =
        scanRows(namespaceName, tableName, filter, rowFactory);
    ++summary.calls;
    summary.lastPage = page;
    if (rows.empty()) {
      summary.end = lastCallFailed() ? ScanEnd::Failed : ScanEnd::LastPage;
      return summary;
    }
    std::pair<std::u16string, std::u16string> firstRow{rows.front()->getPartitionKey(),
                                                       rows.front()->getRowKey()};
    if (summary.calls > 1 && firstRow == previousFirstRow) {
      summary.end = ScanEnd::RepeatedPage;
      return summary;
    }
    previousFirstRow = std::move(firstRow);
    for (const auto& row : rows) {
      ++summary.rows;
      if (!handOver<Row>(row, onRow)) {
        summary.end = ScanEnd::Stopped;
        return summary;
      }
    }
    if (rows.size() < pageSize || page == std::numeric_limits<int32_t>::max()) {
      summary.end = ScanEnd::LastPage;
      return summary;
    }
  }
}

}  // namespace detail

// Scans page after page from the filter's page number, making each row with
// std::make_shared<Row>() and handing it to onRow, which takes Row& (or
// std::shared_ptr<Row>) and returns void, or bool: false stops the scan.
// The filter is borrowed and must not be null; its page number is set for
// each call and put back at the end. A negative page number or page size
// throws std::invalid_argument before any call; an exception of onRow passes
// through.
template <class Row, class OnRow>
ScanSummary forEachRow(const std::u16string& namespaceName, const std::u16string& tableName,
                       IRowScanFilter* filter, OnRow&& onRow) {
  static_assert(std::is_base_of_v<ITableRow, Row>, "Row must derive from vela::ITableRow");
  const RowFactory factory = [] {
    return std::static_pointer_cast<ITableRow>(std::make_shared<Row>());
  };
  return detail::scanPages<Row>(namespaceName, tableName, filter, factory, onRow);
}

// The same with the caller's factory: onRow gets ITableRow& (or the shared
// pointer), to be cast to the factory's class.
template <class OnRow>
ScanSummary forEachRow(const std::u16string& namespaceName, const std::u16string& tableName,
                       IRowScanFilter* filter, const RowFactory& rowFactory, OnRow&& onRow) {
  return detail::scanPages<ITableRow>(namespaceName, tableName, filter, rowFactory, onRow);
}

template <class Row>
struct ScannedRows {
  std::vector<std::shared_ptr<Row>> rows;  // after a failure, the pages read before it
  ScanSummary summary;
};

// Every row of every page, collected.
template <class Row>
ScannedRows<Row> scanAllRows(const std::u16string& namespaceName, const std::u16string& tableName,
                             IRowScanFilter* filter) {
  ScannedRows<Row> result;
  result.summary =
      forEachRow<Row>(namespaceName, tableName, filter,
                      [&](const std::shared_ptr<Row>& row) { result.rows.push_back(row); });
  return result;
}

inline ScannedRows<ITableRow> scanAllRows(const std::u16string& namespaceName,
                                          const std::u16string& tableName, IRowScanFilter* filter,
                                          const RowFactory& rowFactory) {
  ScannedRows<ITableRow> result;
  result.summary =
      forEachRow(namespaceName, tableName, filter, rowFactory,
                 [&](const std::shared_ptr<ITableRow>& row) { result.rows.push_back(row); });
  return result;
}

}  // namespace TableStore
}  // namespace HttpClient
}  // namespace vela
