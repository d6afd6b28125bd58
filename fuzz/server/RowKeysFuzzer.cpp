// The body of getRow and deleteRows: an owner, a partition and row keys,
// each within its limit (lookup keys may be empty: they find nothing).
#include "ServiceFuzzChecks.h"
#include "protocol/Limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vela;
  const auto request = fuzz::parsedBody(data, size, server::parseRowKeys);
  if (!request) return 0;
  fuzz::requireLookupKey(request->partition, "a partition keeps its limit");
  fuzz::require(request->rowKeys.size() <= server::limits::kRowsPerBatch,
                "row keys keep their limit");
  for (const std::string& key : request->rowKeys)
    fuzz::requireLookupKey(key, "a row key keeps its limit");
  return 0;
}
