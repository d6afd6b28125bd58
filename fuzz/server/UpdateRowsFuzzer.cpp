// The body of updateRows: as addRows, with the rows under "condition" and
// the entity tag each row is compared by.
#include "ServiceFuzzChecks.h"
#include "protocol/Limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vela;
  const auto request = fuzz::parsedBody(data, size, server::parseUpdateRows);
  fuzz::requireStoredAsParsed(fuzz::bodyOf(data, size), "condition", false,
                              request ? &request->rows : nullptr);
  if (!request) return 0;
  fuzz::require(request->rows.size() <= server::limits::kRowsPerBatch, "a batch keeps its limit");
  for (const server::RowWrite& row : request->rows) {
    fuzz::require(row.etag.size() <= server::limits::kKeyBytes, "an entity tag keeps its limit");
    fuzz::requireSoundRow(row);
  }
  return 0;
}
