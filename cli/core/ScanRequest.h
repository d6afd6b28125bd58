// A scan as the user states it, and the library's filter objects made from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ServiceLimits.h"
#include "WhereExpression.h"
#include "vela/ScanFilter.h"

namespace velatable {

struct ScanRequest {
  std::string partition;
  std::vector<WhereCondition> conditions;
  bool any = false;  // a row must pass one condition rather than all
};

// One page of the scan: the partition, the paging, the condition and one
// column filter per condition, in order.
std::shared_ptr<vela::IRowScanFilter> makeScanFilter(const ScanRequest& request, int32_t pageNumber,
                                                     int32_t pageSize);

}  // namespace velatable
