// The queries behind the tool extensions of the protocol: listings and
// counts that the library never asks for, and a scan across the partitions
// of a table. Plain data access inside the caller's transaction; the
// service's rules sit above it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/StoredFields.h"
#include "storage/Sqlite.h"

namespace vela {
namespace server {
namespace toolqueries {

// The names of the namespaces that owner owns, in ascending byte order.
std::vector<std::string> ownedNamespaces(Connection& connection, const std::string& owner);

// Each partition of the table that holds rows, in ascending byte order,
// with its number of rows.
std::vector<std::pair<std::string, int64_t>> partitionSizes(Connection& connection,
                                                            int64_t tableId);

// The number of rows of the table, or of one partition of it.
int64_t rowCount(Connection& connection, int64_t tableId,
                 const std::optional<std::string>& partition);

// Visits the rows of the table, or of one partition of it, in ascending
// (partition, row key) order, skipping the first offset rows, until visit
// returns false or the rows run out.
void visitRows(Connection& connection, int64_t tableId, const std::optional<std::string>& partition,
               int64_t offset, const std::function<bool(RowRecord&&)>& visit);

}  // namespace toolqueries
}  // namespace server
}  // namespace vela
