// The rows of a table in the database. Plain data access inside the caller's
// transaction; the service's rules sit above it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/StoredFields.h"
#include "storage/Storage.h"
#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {
namespace rowstore {

// The stored entity tag, or nullopt when there is no such row.
std::optional<std::string> entityTag(Connection& connection, const RowAddress& row);
std::optional<RowRecord> find(Connection& connection, const RowAddress& row);

// Inserts the row unless one is at its address; false when one is.
bool insert(Connection& connection, const RowAddress& row, const std::string& etag,
            const std::string& fieldsJson, std::optional<int32_t> schemaVersion);
// Inserts the row or replaces it whole (schema version included).
void put(Connection& connection, const RowAddress& row, const std::string& etag,
         const std::string& fieldsJson, std::optional<int32_t> schemaVersion);
// Replaces the fields and the entity tag of a stored row; its schema version stays.
void replaceFields(Connection& connection, const RowAddress& row, const std::string& etag,
                   const std::string& fieldsJson);
void remove(Connection& connection, const RowAddress& row);

// The rows of query, evaluating its field filters in SQL (see FilterFunction.h).
void scan(Connection& connection, const ScanQuery& query,
          const std::function<bool(RowRecord&&)>& visit);
std::vector<PartitionRows> partitions(Connection& connection, int64_t tableId);
int64_t countRows(Connection& connection, int64_t tableId, const std::string* partition,
                  const ScanFilter& filter);

// The table's change counter: 0 until its first change.
int64_t changeCounter(Connection& connection, int64_t tableId);
void bumpChangeCounter(Connection& connection, int64_t tableId);

}  // namespace rowstore
}  // namespace server
}  // namespace vela
