/*
 * Turns a scan request into the text that names its target and into the vela::Scan for the client.
 */
#include "ScanRequest.h"

namespace velatable {

std::string scanTarget(const std::string& tablePath, const ScanRequest& request) {
  return request.partition ? tablePath + " partition " + *request.partition : tablePath;
}

vela::Scan toScan(const ScanRequest& request, int32_t page, int32_t pageSize) {
  vela::Scan scan;
  scan.partition = request.partition;
  // This choice joins all conditions alike; they cannot be mixed or nested. Page and page size
  // pass through unchecked, so callers keep them in range.
  scan.filter.condition = request.any ? vela::MustPassOne : vela::MustPassAll;
  for (const WhereCondition& condition : request.conditions)
    scan.filter.conditions.push_back(
        vela::FieldCondition{condition.field, condition.op, condition.value});
  scan.page = page;
  scan.pageSize = pageSize;
  return scan;
}

}  // namespace velatable
