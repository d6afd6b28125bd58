#include "storage/postgres/Catalog.h"

#include <random>

namespace vela {
namespace server {
namespace pg {
namespace {

std::vector<std::string> column(const Result& result) {
  std::vector<std::string> values;
  values.reserve(static_cast<std::size_t>(result.rows()));
  for (int row = 0; row < result.rows(); ++row) values.push_back(result.string(row, 0));
  return values;
}

// One constant statement per lock, as statements are prepared by address.
const char* ownerSql(RowLock lock) {
  switch (lock) {
    case RowLock::Share:
      return "SELECT owner FROM namespaces WHERE name = $1 FOR SHARE";
    case RowLock::Update:
      return "SELECT owner FROM namespaces WHERE name = $1 FOR UPDATE";
    // None leaves the switch for the plain SELECT below, which takes no row lock.
    case RowLock::None:
      break;
  }
  return "SELECT owner FROM namespaces WHERE name = $1";
}

// A change that a concurrent unit made between this unit's look and its
// write: PostgreSQL would call it a serialization failure, and so do we, so
// that the unit runs again and sees it.
[[noreturn]] void changedMeanwhile(const char* what) {
  throw PgError("40001", std::string("postgres: ") + what + " changed meanwhile", false);
}

}  // namespace

std::optional<std::string> namespaceOwner(Connection& connection, std::string_view name,
                                          RowLock lock) {
  // With Share or Update the row stays locked until the transaction ends. When no row matches,
  // nothing is locked and the caller gets nullopt.
  Result result = connection.run(ownerSql(lock), Params().bytea(name));
  if (result.rows() == 0) return std::nullopt;
  return result.string(0, 0);
}

void insertNamespace(Connection& connection, std::string_view name, std::string_view owner) {
  connection.run("INSERT INTO namespaces (name, owner) VALUES ($1, $2)",
                 Params().bytea(name).bytea(owner));
}

void deleteNamespace(Connection& connection, std::string_view name) {
  connection.run("DELETE FROM namespaces WHERE name = $1", Params().bytea(name));
}

bool namespaceHasTables(Connection& connection, std::string_view name, RowLock lock) {
  // The owner is not needed here, only the lock: it waits for an insertTable that holds the row
  // for share, and the SELECT that follows then sees the table it committed.
  if (lock != RowLock::None) namespaceOwner(connection, name, lock);
  return connection.run("SELECT 1 FROM tables WHERE namespace = $1 LIMIT 1", Params().bytea(name))
             .rows() > 0;
}

std::vector<std::string> namespacesOf(Connection& connection, std::string_view owner) {
  return column(connection.run("SELECT name FROM namespaces WHERE owner = $1 ORDER BY name",
                               Params().bytea(owner)));
}

std::optional<int64_t> tableId(Connection& connection, std::string_view namespaceName,
                               std::string_view tableName) {
  Result result = connection.run("SELECT id FROM tables WHERE namespace = $1 AND name = $2",
                                 Params().bytea(namespaceName).bytea(tableName));
  if (result.rows() == 0) return std::nullopt;
  return result.integer(0, 0);
}

std::pair<std::optional<std::string>, std::optional<int64_t>> ownerAndTableId(
    Connection& connection, std::string_view namespaceName, std::string_view tableName) {
  Result result = connection.run(
      "SELECT n.owner, t.id FROM namespaces AS n LEFT JOIN tables AS t ON t.namespace = n.name "
      "AND t.name = $2 WHERE n.name = $1",
      Params().bytea(namespaceName).bytea(tableName));
  if (result.rows() == 0) return {};
  std::optional<int64_t> id;
  if (!result.isNull(0, 1)) id = result.integer(0, 1);
  return {result.string(0, 0), id};
}

void insertTable(Connection& connection, std::string_view namespaceName,
                 std::string_view tableName) {
  if (!namespaceOwner(connection, namespaceName, RowLock::Share)) changedMeanwhile("the namespace");
  Result made = connection.run(
      "INSERT INTO tables (namespace, name, id) VALUES ($1, $2, nextval('table_ids')) RETURNING id",
      Params().bytea(namespaceName).bytea(tableName));
  connection.run(
      "INSERT INTO table_changes (table_id, slot, changes) SELECT $1, s, 0 FROM "
      "generate_series(0, $2 - 1) AS s",
      Params().int64(made.integer(0, 0)).int64(kCounterSlots));
}

void deleteTable(Connection& connection, int64_t tableId) {
  // The counter goes first because bumpChangeCounter locks the same row: this DELETE waits for
  // that unit to end. No affected row means that another delete has already committed.
  if (connection.run("DELETE FROM table_changes WHERE table_id = $1", Params().int64(tableId))
          .affected() == 0) {
    changedMeanwhile("the table");
  }
  connection.run("DELETE FROM tables WHERE id = $1", Params().int64(tableId));
  // A statement of its own, so its snapshot holds what the writes that the
  // counter's lock waited for committed.
  connection.run("DELETE FROM table_rows WHERE table_id = $1", Params().int64(tableId));
  connection.run("DELETE FROM partition_sizes WHERE table_id = $1", Params().int64(tableId));
  connection.run("DELETE FROM table_sizes WHERE table_id = $1", Params().int64(tableId));
}

std::vector<std::string> tableNames(Connection& connection, std::string_view namespaceName) {
  return column(connection.run("SELECT name FROM tables WHERE namespace = $1 ORDER BY name",
                               Params().bytea(namespaceName)));
}

int64_t changeCounter(Connection& connection, int64_t tableId) {
  Result result = connection.run(
      "SELECT coalesce(sum(changes), 0)::bigint FROM table_changes WHERE table_id = $1",
      Params().int64(tableId));
  return result.integer(0, 0);
}

void bumpChangeCounter(Connection& connection, int64_t tableId) {
  // A slot that no other write holds (SKIP LOCKED); when every slot is held
  // (by as many writers, or by a delete of the table), one taken at random,
  // waiting for it. No slot at all: the table was deleted meanwhile, and
  // the division by the slots counted fails the statement. Deferred: it
  // travels with the unit's next statement.
  static constexpr char kBump[] = R"sql(
WITH free AS (
  UPDATE table_changes SET changes = changes + 1
  WHERE (table_id, slot) = (SELECT table_id, slot FROM table_changes WHERE table_id = $1
                            LIMIT 1 FOR UPDATE SKIP LOCKED)
  RETURNING 1),
waited AS (
  UPDATE table_changes SET changes = changes + 1
  WHERE table_id = $1 AND slot = $2 AND NOT EXISTS (SELECT 1 FROM free)
  RETURNING 1)
SELECT 1 / ((SELECT count(*) FROM free) + (SELECT count(*) FROM waited))
)sql";
  thread_local std::minstd_rand random(std::random_device{}());
  connection.defer(kBump,
                   Params().int64(tableId).int32(static_cast<int32_t>(random() % kCounterSlots)),
                   "the table changed meanwhile");
}

void addCounterSlots(Connection& connection) {
  connection.run(
      "INSERT INTO table_changes (table_id, slot, changes) SELECT c.table_id, s, 0 FROM "
      "table_changes AS c, generate_series(1, $1 - 1) AS s WHERE c.slot = 0",
      Params().int64(kCounterSlots));
}

}  // namespace pg
}  // namespace server
}  // namespace vela
