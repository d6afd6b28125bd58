// The body of addRows: parsed whole or refused as a bad request, never
// anything else; a parsed batch keeps its limits and its rows store and read
// back exactly.
#include "ServiceFuzzChecks.h"
#include "protocol/Limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vela;
  const auto request = fuzz::parsedBody(data, size, server::parseAddRows);
  fuzz::requireStoredAsParsed(fuzz::bodyOf(data, size), "rows", true,
                              request ? &request->rows : nullptr);
  if (!request) return 0;
  fuzz::require(request->rows.size() <= server::limits::kRowsPerBatch, "a batch keeps its limit");
  for (const server::RowWrite& row : request->rows) fuzz::requireSoundRow(row);
  return 0;
}
