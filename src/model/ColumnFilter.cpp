#include "vela/ScanFilter.h"

namespace vela {

std::shared_ptr<IColumnFilter> IColumnFilter::create(const std::shared_ptr<ITableColumn>& column,
                                                     ColumnFilterCompareOp op) {
  return std::make_shared<ColumnFilter>(column, op);
}

ColumnFilter::ColumnFilter() : op_(Equal) {}

ColumnFilter::ColumnFilter(const std::shared_ptr<ITableColumn>& column, ColumnFilterCompareOp op)
    : value_(column), op_(op) {}

ColumnFilter::ColumnFilter(const ColumnFilter&) = default;

// A moved-from shared pointer is empty, so the source is left without a column.
ColumnFilter::ColumnFilter(ColumnFilter&&) noexcept = default;

ColumnFilter& ColumnFilter::operator=(const ColumnFilter&) = default;

ColumnFilter& ColumnFilter::operator=(ColumnFilter&&) noexcept = default;

ColumnFilter::~ColumnFilter() = default;

std::shared_ptr<ITableColumn> ColumnFilter::getFilterValue() const { return value_; }

ColumnFilterCompareOp ColumnFilter::getFilterComparerOp() const { return op_; }

void ColumnFilter::setFilterValue(const std::shared_ptr<ITableColumn>& column) { value_ = column; }

void ColumnFilter::setFilterComparerOp(ColumnFilterCompareOp op) { op_ = op; }

}  // namespace vela
