// Namespaces, tables and their change counters in PostgreSQL. Plain data
// access inside the caller's transaction (READ COMMITTED); the service's
// rules sit above it.
//
// What keeps several instances apart: a write locks the namespace row it
// checked (FOR SHARE) and the table row it writes into (FOR SHARE), so a
// delete of either waits for the writes in flight, and a write that waited
// behind a delete finds nothing. Two creates of one name both insert; the
// second waits for the first and fails with a unique violation, after which
// its unit runs again and finds the name taken (see PostgresStorage).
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

// Whether a read in a write transaction locks what it finds until commit.
enum class RowLock { None, Share, Update };

std::optional<std::string> namespaceOwner(Connection& connection, std::string_view name,
                                          RowLock lock);
void insertNamespace(Connection& connection, std::string_view name, std::string_view owner);
void deleteNamespace(Connection& connection, std::string_view name);
// lock Update: locks the namespace row first, so that no table can be made
// in it until commit, and then looks with a fresh snapshot.
bool namespaceHasTables(Connection& connection, std::string_view name, RowLock lock);
// The namespaces of owner in ascending byte order.
std::vector<std::string> namespacesOf(Connection& connection, std::string_view owner);

std::optional<int64_t> tableId(Connection& connection, std::string_view namespaceName,
                               std::string_view tableName, RowLock lock);
// Ids come from a sequence: never the same twice, on any instance.
void insertTable(Connection& connection, std::string_view namespaceName,
                 std::string_view tableName);
// Deletes the table, its rows and its counter.
void deleteTable(Connection& connection, int64_t tableId);
std::vector<std::string> tableNames(Connection& connection, std::string_view namespaceName);

int64_t changeCounter(Connection& connection, int64_t tableId);
// Counts one more change; the row stays locked until commit, so writes to
// one table commit one after the other.
void bumpChangeCounter(Connection& connection, int64_t tableId);

}  // namespace pg
}  // namespace server
}  // namespace vela
