// The body of addRows: parsed whole or refused as a bad request, never
// anything else; a parsed batch keeps its limits and its rows store and read
// back exactly.
#include "ServiceFuzzChecks.h"
#include "protocol/Limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vela;
  server::AddRowsRequest request;
  if (!fuzz::parsesOrRefuses([&] { request = server::parseAddRows(fuzz::bodyOf(data, size)); }))
    return 0;
  fuzz::requireName(request.owner, server::limits::kNameBytes, "the owner is a checked name");
  fuzz::require(request.rows.size() <= server::limits::kRowsPerBatch, "a batch keeps its limit");
  for (const server::RowWrite& row : request.rows) fuzz::requireSoundRow(row);
  return 0;
}
