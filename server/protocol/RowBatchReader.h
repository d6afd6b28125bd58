// The quick reading of an addRows or updateRows body: one pass over the
// parser's events straight into the rows, no document tree, no paths made.
// It takes only a body of the usual shape whose every value passes every
// check; for anything else (a fault, an unknown member, a member twice) it
// gives up and the caller reads the body the thorough way, which finds the
// same rows or says what is wrong, with the member's path.
#pragma once

#include <optional>
#include <string_view>

#include "protocol/RequestBodies.h"

namespace vela {
namespace server {

// rowsMember names the array of rows ("rows" for addRows, "condition" for
// updateRows); schemaVersion is taken only where allowSchemaVersion is set.
struct QuickBatch {
  std::string owner;
  std::vector<RowWrite> rows;
  std::optional<int64_t> schemaVersion;
};
std::optional<QuickBatch> readBatchQuickly(std::string_view body, std::string_view rowsMember,
                                           bool allowSchemaVersion);

}  // namespace server
}  // namespace vela
