// A scan as the user states it: the partition (none: the whole table, which
// the service's tool extension scans in (partition, row key) order) and the
// conditions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "WhereExpression.h"
#include "vela/PageLimits.h"
#include "vela/Record.h"

namespace velatable {

struct ScanRequest {
  std::optional<std::string> partition;
  std::vector<WhereCondition> conditions;
  bool any = false;  // a row must pass one condition rather than all
};

// "demo/people partition p1", "demo/people" for the whole table.
std::string scanTarget(const std::string& tablePath, const ScanRequest& request);

// The scan as the library's client sends it.
vela::Scan toScan(const ScanRequest& request, int32_t page = 0, int32_t pageSize = 0);

}  // namespace velatable
