// The body of updateRows: as addRows, with the rows under "condition" and
// the entity tag each row is compared by.
#include "ServiceFuzzChecks.h"
#include "protocol/Limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vela;
  server::UpdateRowsRequest request;
  if (!fuzz::parsesOrRefuses([&] { request = server::parseUpdateRows(fuzz::bodyOf(data, size)); }))
    return 0;
  fuzz::requireName(request.owner, server::limits::kNameBytes, "the owner is a checked name");
  fuzz::require(request.rows.size() <= server::limits::kRowsPerBatch, "a batch keeps its limit");
  for (const server::RowWrite& row : request.rows) {
    fuzz::require(row.etag.size() <= server::limits::kKeyBytes, "an entity tag keeps its limit");
    fuzz::requireSoundRow(row);
  }
  return 0;
}
