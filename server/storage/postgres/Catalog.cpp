#include "storage/postgres/Catalog.h"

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

std::optional<TableState> tableState(const Result& result) {
  if (result.rows() == 0) return std::nullopt;
  return TableState{result.integer(0, 0), result.integer(0, 1)};
}

}  // namespace

std::optional<std::string> namespaceOwner(Connection& connection, std::string_view name,
                                          RowLock lock) {
  const char* sql = "SELECT owner FROM namespaces WHERE name = $1";
  if (lock == RowLock::Share) sql = "SELECT owner FROM namespaces WHERE name = $1 FOR SHARE";
  if (lock == RowLock::Update) sql = "SELECT owner FROM namespaces WHERE name = $1 FOR UPDATE";
  Result result = connection.run(sql, Params().bytea(name));
  if (result.rows() == 0) return std::nullopt;
  return result.string(0, 0);
}

bool insertNamespace(Connection& connection, std::string_view name, std::string_view owner) {
  return connection
             .run("INSERT INTO namespaces (name, owner) VALUES ($1, $2) ON CONFLICT (name) DO "
                  "NOTHING",
                  Params().bytea(name).bytea(owner))
             .affected() == 1;
}

void deleteNamespace(Connection& connection, std::string_view name) {
  connection.run("DELETE FROM namespaces WHERE name = $1", Params().bytea(name));
}

bool namespaceHasTables(Connection& connection, std::string_view name) {
  return connection.run("SELECT 1 FROM tables WHERE namespace = $1 LIMIT 1", Params().bytea(name))
             .rows() > 0;
}

std::vector<std::string> namespacesOf(Connection& connection, std::string_view owner) {
  return column(
      connection.run("SELECT name FROM namespaces WHERE owner = $1 ORDER BY name",
                     Params().bytea(owner)));
}

std::optional<TableState> findTable(Connection& connection, std::string_view namespaceName,
                                    std::string_view tableName) {
  return tableState(
      connection.run("SELECT id, changes FROM tables WHERE namespace = $1 AND name = $2",
                     Params().bytea(namespaceName).bytea(tableName)));
}

std::optional<TableState> touchTable(Connection& connection, std::string_view namespaceName,
                                     std::string_view tableName) {
  return tableState(connection.run(
      "UPDATE tables SET changes = changes + 1 WHERE namespace = $1 AND name = $2 "
      "RETURNING id, changes",
      Params().bytea(namespaceName).bytea(tableName)));
}

bool insertTable(Connection& connection, std::string_view namespaceName,
                 std::string_view tableName) {
  return connection
             .run("INSERT INTO tables (namespace, name, id) VALUES ($1, $2, nextval('table_ids')) "
                  "ON CONFLICT (namespace, name) DO NOTHING",
                  Params().bytea(namespaceName).bytea(tableName))
             .affected() == 1;
}

bool deleteTable(Connection& connection, std::string_view namespaceName,
                 std::string_view tableName) {
  Result deleted =
      connection.run("DELETE FROM tables WHERE namespace = $1 AND name = $2 RETURNING id",
                     Params().bytea(namespaceName).bytea(tableName));
  if (deleted.rows() == 0) return false;
  connection.run("DELETE FROM table_rows WHERE table_id = $1",
                 Params().int64(deleted.integer(0, 0)));
  return true;
}

std::vector<std::string> tableNames(Connection& connection, std::string_view namespaceName) {
  return column(connection.run("SELECT name FROM tables WHERE namespace = $1 ORDER BY name",
                               Params().bytea(namespaceName)));
}

}  // namespace pg
}  // namespace server
}  // namespace vela
