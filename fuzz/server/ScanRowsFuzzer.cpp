// The body of scanRows: parsed whole or refused as a bad request; a parsed
// scan keeps its paging and filter limits.
#include "ServiceFuzzChecks.h"
#include "protocol/Limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vela;
  const auto request = fuzz::parsedBody(data, size, server::parseScanRows);
  if (!request) return 0;
  fuzz::requireLookupKey(request->partition, "a partition keeps its limit");
  fuzz::require(request->page >= 0 && request->page <= INT32_MAX, "a page is a 32-bit number");
  fuzz::require(request->pageSize >= 0 && request->pageSize <= INT32_MAX,
                "a page size is a 32-bit number");
  fuzz::require(request->filter.filters.size() <= server::limits::kFieldFiltersPerScan,
                "a scan keeps its filter limit");
  for (const server::FieldFilter& filter : request->filter.filters)
    fuzz::requireName(filter.fieldName, server::limits::kNameBytes,
                      "a filter names a checked field");
  return 0;
}
