// Namespaces and tables in PostgreSQL. Plain data access inside the
// caller's transaction (READ COMMITTED); the service's rules sit above it.
//
// What makes it safe with many instances: creating is INSERT ... ON CONFLICT
// DO NOTHING (of two instances creating one name, exactly one inserts); a
// write locks its namespace row (FOR SHARE) or its table row (the change
// counter's UPDATE) first, so a delete of the namespace or table waits for
// it, and a write waiting behind a delete then finds nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/postgres/Connection.h"

namespace vela {
namespace server {
namespace pg {

enum class RowLock { None, Share, Update };

std::optional<std::string> namespaceOwner(Connection& connection, std::string_view name,
                                          RowLock lock = RowLock::None);
// false: the namespace exists.
bool insertNamespace(Connection& connection, std::string_view name, std::string_view owner);
void deleteNamespace(Connection& connection, std::string_view name);
bool namespaceHasTables(Connection& connection, std::string_view name);
// The namespaces of owner in ascending byte order.
std::vector<std::string> namespacesOf(Connection& connection, std::string_view owner);

struct TableState {
  int64_t id;
  int64_t changes;  // grows by one in every transaction that writes the table's rows
};
std::optional<TableState> findTable(Connection& connection, std::string_view namespaceName,
                                    std::string_view tableName);
// For a write of the table's rows: counts the change and locks the table
// row until commit. nullopt: no such table.
std::optional<TableState> touchTable(Connection& connection, std::string_view namespaceName,
                                     std::string_view tableName);
// false: the table exists.
bool insertTable(Connection& connection, std::string_view namespaceName,
                 std::string_view tableName);
// Deletes the table and its rows; false: no such table.
bool deleteTable(Connection& connection, std::string_view namespaceName,
                 std::string_view tableName);
std::vector<std::string> tableNames(Connection& connection, std::string_view namespaceName);

}  // namespace pg
}  // namespace server
}  // namespace vela
