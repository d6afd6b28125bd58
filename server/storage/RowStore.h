// The rows of a table in the database. Plain data access inside the caller's
// transaction; the service's rules sit above it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "protocol/StoredFields.h"
#include "storage/Sqlite.h"

namespace vela {
namespace server {
namespace rowstore {

// A row's address: its table, partition key and row key.
struct RowAddress {
  int64_t tableId;
  const std::string& partition;
  const std::string& rowKey;
};

// The stored entity tag, or nullopt when there is no such row.
std::optional<std::string> entityTag(Connection& connection, const RowAddress& row);
std::optional<RowRecord> find(Connection& connection, const RowAddress& row);

// Inserts the row or replaces it whole (schema version included).
void put(Connection& connection, const RowAddress& row, const std::string& etag,
         const std::string& fieldsJson, std::optional<int32_t> schemaVersion);
// Replaces the fields and the entity tag of a stored row; its schema version stays.
void replaceFields(Connection& connection, const RowAddress& row, const std::string& etag,
                   const std::string& fieldsJson);
void remove(Connection& connection, const RowAddress& row);

// Visits the rows of a partition in ascending row-key order, skipping the
// first offset rows, until visit returns false or the rows run out.
void visitPartition(Connection& connection, int64_t tableId, const std::string& partition,
                    int64_t offset, const std::function<bool(RowRecord&&)>& visit);

}  // namespace rowstore
}  // namespace server
}  // namespace vela
