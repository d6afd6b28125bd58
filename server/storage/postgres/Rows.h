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

#include "protocol/StoredFields.h"
#include "storage/Storage.h"
#include "storage/postgres/Connection.h"

namespace vela {
namespace server {
namespace pg {

// The batch writes of WriteTransaction (see Storage.h). Several instances
// may write the same rows at once: a new row is INSERT ... ON CONFLICT DO
// NOTHING (the second of two waits for the first and then finds its row),
// an update compares the stored tag in its own WHERE clause.
std::optional<std::size_t> insertRows(Connection& connection, int64_t tableId,
                                      const std::string& tagPrefix,
                                      const std::vector<BatchRow>& rows,
                                      std::optional<int32_t> schemaVersion);
std::optional<UpdateRefusal> updateRows(Connection& connection, int64_t tableId,
                                        const std::string& tagPrefix,
                                        const std::vector<BatchRow>& rows);
void deleteRows(Connection& connection, int64_t tableId, std::string_view partition,
                const std::vector<std::string>& rowKeys);

// The row-at-a-time calls.
std::string newEntityTag(Connection& connection, const std::string& tagPrefix);
std::optional<std::string> entityTag(Connection& connection, const RowAddress& row);
std::optional<RowRecord> find(Connection& connection, const RowAddress& row);
// false, and nothing written, when the row exists.
bool insert(Connection& connection, const RowAddress& row, const std::string& etag,
            const std::string& fieldsJson, std::optional<int32_t> schemaVersion);
void put(Connection& connection, const RowAddress& row, const std::string& etag,
         const std::string& fieldsJson, std::optional<int32_t> schemaVersion);
void replaceFields(Connection& connection, const RowAddress& row, const std::string& etag,
                   const std::string& fieldsJson);
void remove(Connection& connection, const RowAddress& row);

// Scans and counts. Field filters are evaluated here, on the stored text as
// it arrives (one StoredFieldsFilter a scan, its reader reused row to row),
// with the service's own typed rules: the rows of a partition come from the
// server in key order, chunk by chunk.
void scan(Connection& connection, const ScanQuery& query,
          const std::function<bool(RowRecord&&)>& visit);
std::vector<PartitionRows> partitions(Connection& connection, int64_t tableId);
int64_t countRows(Connection& connection, int64_t tableId, const std::string* partition,
                  const ScanFilter& filter);

}  // namespace pg
}  // namespace server
}  // namespace vela
