#include "ScanRequest.h"

#include "GenericRow.h"
#include "Text.h"

namespace velatable {

std::shared_ptr<vela::IRowScanFilter> makeScanFilter(const ScanRequest& request, int32_t pageNumber,
                                                     int32_t pageSize) {
  auto filter = vela::IRowScanFilter::create();
  filter->setPartitionKey(toUtf16(request.partition));
  filter->setPageNumber(pageNumber);
  filter->setPageSize(pageSize);
  filter->setFilterCondition(request.any ? vela::MustPassOne : vela::MustPassAll);
  for (const WhereCondition& condition : request.conditions) {
    filter->ColumnFilters().push_back(
        vela::IColumnFilter::create(makeColumn(condition.field, condition.value), condition.op));
  }
  return filter;
}

}  // namespace velatable
