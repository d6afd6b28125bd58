#include <utility>

#include "vela/ScanFilter.h"

namespace vela {

std::shared_ptr<IRowScanFilter> IRowScanFilter::create() {
  return std::make_shared<RowScanFilter>();
}

RowScanFilter::RowScanFilter() : pageSize_(0), pageNumber_(0), condition_(MustPassAll) {}

// Copies share the column filter objects: only the list of pointers is copied.
RowScanFilter::RowScanFilter(const RowScanFilter&) = default;

RowScanFilter::RowScanFilter(RowScanFilter&& other) noexcept
    : pageSize_(other.pageSize_),
      pageNumber_(other.pageNumber_),
      partitionKey_(std::move(other.partitionKey_)),
      condition_(other.condition_),
      columnFilters_(std::move(other.columnFilters_)) {
  other.partitionKey_.clear();
  other.columnFilters_.clear();
}

RowScanFilter& RowScanFilter::operator=(const RowScanFilter&) = default;

RowScanFilter& RowScanFilter::operator=(RowScanFilter&& other) noexcept {
  if (this == &other) return *this;
  pageSize_ = other.pageSize_;
  pageNumber_ = other.pageNumber_;
  partitionKey_ = std::move(other.partitionKey_);
  condition_ = other.condition_;
  columnFilters_ = std::move(other.columnFilters_);
  other.partitionKey_.clear();
  other.columnFilters_.clear();
  return *this;
}

RowScanFilter::~RowScanFilter() = default;

int32_t RowScanFilter::getPageSize() const { return pageSize_; }

int32_t RowScanFilter::getPageNumber() const { return pageNumber_; }

std::u16string RowScanFilter::getPartitionKey() const { return partitionKey_; }

FilterConditon RowScanFilter::getFilterCondition() const { return condition_; }

std::vector<std::shared_ptr<IColumnFilter>>& RowScanFilter::ColumnFilters() {
  return columnFilters_;
}

void RowScanFilter::setPageSize(int32_t pageSize) { pageSize_ = pageSize; }

void RowScanFilter::setPageNumber(int32_t pageNumber) { pageNumber_ = pageNumber; }

void RowScanFilter::setPartitionKey(const std::u16string& partitionKey) {
  partitionKey_ = partitionKey;
}

void RowScanFilter::setFilterCondition(FilterConditon condition) { condition_ = condition; }

}  // namespace vela
