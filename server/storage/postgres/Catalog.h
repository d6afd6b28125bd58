// Namespaces, tables and their change counters in PostgreSQL. Plain data
// access inside the caller's transaction (READ COMMITTED); the service's
// rules sit above it.
//
// What keeps several instances apart, with as few row locks as that takes:
// - a table's change counter is the sum of kCounterSlots rows; a write of
//   rows adds one to a slot row that no other write holds (SKIP LOCKED),
//   which locks that row until commit, so writers of one table do not
//   queue behind each other; a delete of the table deletes every slot row
//   first, so it waits for the writes in flight and then deletes what they
//   committed; a write that comes after finds no slot row and runs again
//   (40001);
// - a table is made under a share lock on its namespace row, and a delete
//   of the namespace takes that row for update before it looks for tables;
// - two creates of one name both insert; the second waits for the first and
//   fails with a unique violation.
// The unit that meets one of these runs again from the start and then sees
// the other's outcome ("exists", "not found"; see PostgresStorage).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/postgres/Connection.h"

namespace vela {
namespace server {
namespace pg {

// Whether a read locks the namespace row it finds until commit.
enum class RowLock { None, Share, Update };

std::optional<std::string> namespaceOwner(Connection& connection, std::string_view name,
                                          RowLock lock = RowLock::None);
void insertNamespace(Connection& connection, std::string_view name, std::string_view owner);
void deleteNamespace(Connection& connection, std::string_view name);
// lock Update: locks the namespace row first, so that no table can be made
// in it until commit, and then looks with a fresh snapshot.
bool namespaceHasTables(Connection& connection, std::string_view name, RowLock lock);
// The namespaces of owner in ascending byte order.
std::vector<std::string> namespacesOf(Connection& connection, std::string_view owner);

std::optional<int64_t> tableId(Connection& connection, std::string_view namespaceName,
                               std::string_view tableName);
// The namespace's owner and its table's id in one statement (one snapshot):
// a unit's catalog look costs one round trip, not two.
std::pair<std::optional<std::string>, std::optional<int64_t>> ownerAndTableId(
    Connection& connection, std::string_view namespaceName, std::string_view tableName);
// Ids come from a sequence: never the same twice, on any instance. Throws a
// retryable PgError when the namespace is gone by the time it is locked.
void insertTable(Connection& connection, std::string_view namespaceName,
                 std::string_view tableName);
// Deletes the counter (waiting for the writes in flight), the table and its
// rows, in that order.
void deleteTable(Connection& connection, int64_t tableId);
std::vector<std::string> tableNames(Connection& connection, std::string_view namespaceName);

constexpr int kCounterSlots = 16;

// The sum of the slots: it grows by one with every unit that wrote the table.
int64_t changeCounter(Connection& connection, int64_t tableId);
// Counts one more change in a free slot (or, all taken, waits for one); the
// slot stays locked until commit. Deferred (Connection::defer): it goes with
// the unit's next statement, whose call throws a retryable PgError when the
// table was deleted since it was looked up.
void bumpChangeCounter(Connection& connection, int64_t tableId);
// The slots 1.. of every table that has slot 0 alone (a database of layout 1).
void addCounterSlots(Connection& connection);

}  // namespace pg
}  // namespace server
}  // namespace vela
