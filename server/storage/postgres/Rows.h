// The rows of a table in PostgreSQL. Plain data access inside the caller's
// transaction; the service's rules sit above it. A batch goes to the server
// as arrays in one statement (unnest), not one round trip per row.
//
// Every write sets a new entity tag made by the database: the database's
// prefix and the next value of one sequence, so tags are unique across all
// instances and restarts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/RequestBodies.h"
#include "protocol/StoredFields.h"
#include "storage/postgres/Connection.h"

namespace vela {
namespace server {
namespace pg {

// A write of a row, its fields already in stored form.
struct StoredWrite {
  std::string_view partition;
  std::string_view rowKey;
  std::string_view etag;  // updates: the expected tag, unless force
  bool force = false;
  std::string fieldsJson;
};

// Inserts the batch, each row as if written in batch order: a force row is
// written whatever is stored, any other must not exist. Returns the index of
// the first row that exists (the caller then rolls back), or nullopt.
std::optional<std::size_t> insertRows(Connection& connection, int64_t tableId,
                                      const std::string& tagPrefix,
                                      const std::vector<StoredWrite>& rows,
                                      std::optional<int32_t> schemaVersion);

struct UpdateRefusal {
  std::size_t index;
  bool missing;  // else: the stored entity tag is another
};
// Replaces the fields of each row, in batch order; a row without force only
// if its stored tag is the expected one, compared in the UPDATE itself. The
// first row refused, or nullopt when every row was written.
std::optional<UpdateRefusal> updateRows(Connection& connection, int64_t tableId,
                                        const std::string& tagPrefix,
                                        const std::vector<StoredWrite>& rows);

void deleteRows(Connection& connection, int64_t tableId, std::string_view partition,
                const std::vector<std::string>& rowKeys);

// The stored rows of the keys, in the keys' order; keys without a row are
// passed over.
std::vector<RowRecord> findRows(Connection& connection, int64_t tableId,
                                std::string_view partition,
                                const std::vector<std::string>& rowKeys);

// Visits the partition's rows in row-key order, skipping the first offset,
// until visit returns false. Rows come from the server chunk rows at a time.
void visitPartition(Connection& connection, int64_t tableId, const std::string& partition,
                    int64_t offset, int64_t chunk, const std::function<bool(RowRecord&&)>& visit);

// Visits the rows of the whole table in (partition, row key) order.
void visitTable(Connection& connection, int64_t tableId, int64_t offset, int64_t chunk,
                const std::function<bool(RowRecord&&)>& visit);

struct PartitionSize {
  std::string partition;
  int64_t rows;
};
std::vector<PartitionSize> partitionSizes(Connection& connection, int64_t tableId);

}  // namespace pg
}  // namespace server
}  // namespace vela
