// Namespaces and tables in the database. Plain data access inside the
// caller's transaction; the service's rules sit above it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {
namespace catalog {

// The owner of the namespace, or nullopt when there is no such namespace.
std::optional<std::string> namespaceOwner(Connection& connection, const std::string& name);
void insertNamespace(Connection& connection, const std::string& name, const std::string& owner);
void deleteNamespace(Connection& connection, const std::string& name);
bool namespaceHasTables(Connection& connection, const std::string& name);
// The names of the owner's namespaces in ascending byte order.
std::vector<std::string> namespacesOf(Connection& connection, const std::string& owner);

// The table's id, or nullopt when the namespace holds no such table.
std::optional<int64_t> tableId(Connection& connection, const std::string& namespaceName,
                               const std::string& tableName);
void insertTable(Connection& connection, const std::string& namespaceName,
                 const std::string& tableName);
// The table's change counter (see Storage.h) moves on by one.
void bumpChangeCounter(Connection& connection, int64_t tableId);
// Deletes the table and all its rows, and moves its change counter on; the
// counter row stays, so a table that gets the same id starts past it.
void deleteTable(Connection& connection, int64_t tableId);
// The table names of the namespace in ascending byte order.
std::vector<std::string> tableNames(Connection& connection, const std::string& namespaceName);

}  // namespace catalog
}  // namespace server
}  // namespace vela
