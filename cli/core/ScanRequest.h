// A scan as the user states it: the partition (none: the whole table, which
// the service's tool extension scans in (partition, row key) order) and the
// conditions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ServiceLimits.h"
#include "WhereExpression.h"

namespace velatable {

struct ScanRequest {
  std::optional<std::string> partition;
  std::vector<WhereCondition> conditions;
  bool any = false;  // a row must pass one condition rather than all
};

// "demo/people partition p1", "demo/people" for the whole table.
std::string scanTarget(const std::string& tablePath, const ScanRequest& request);

}  // namespace velatable
