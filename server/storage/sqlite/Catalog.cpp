/*
 * Reads and changes namespaces and tables through the connection's cached statements, opening no
 * transaction of its own. A lookup by name gives the table's id, which the change counter and the
 * deletion work with. An absent row comes back as nullopt, false or an empty list, while an SQL
 * failure throws StorageError.
 */
#include "storage/sqlite/Catalog.h"

namespace vela {
namespace server {
namespace catalog {

std::optional<std::string> namespaceOwner(Connection& connection, const std::string& name) {
  Query query = connection.query("SELECT owner FROM namespaces WHERE name = ?1");
  query.bind(1, name);
  if (!query.step()) return std::nullopt;
  return query.text(0);
}

void insertNamespace(Connection& connection, const std::string& name, const std::string& owner) {
  // The temporary Query lives to the end of this statement, so name and owner, bound without a
  // copy, outlast run. A name already present breaks the primary key and throws.
  connection.query("INSERT INTO namespaces (name, owner) VALUES (?1, ?2)")
      .bind(1, name)
      .bind(2, owner)
      .run();
}

void deleteNamespace(Connection& connection, const std::string& name) {
  connection.query("DELETE FROM namespaces WHERE name = ?1").bind(1, name).run();
}

bool namespaceHasTables(Connection& connection, const std::string& name) {
  // One row settles the question, so the search stops at the first.
  Query query = connection.query("SELECT 1 FROM tables WHERE namespace = ?1 LIMIT 1");
  query.bind(1, name);
  return query.step();
}

std::vector<std::string> namespacesOf(Connection& connection, const std::string& owner) {
  Query query = connection.query("SELECT name FROM namespaces WHERE owner = ?1 ORDER BY name");
  query.bind(1, owner);
  std::vector<std::string> names;
  while (query.step()) names.push_back(query.text(0));
  return names;
}

std::optional<int64_t> tableId(Connection& connection, const std::string& namespaceName,
                               const std::string& tableName) {
  Query query = connection.query("SELECT id FROM tables WHERE namespace = ?1 AND name = ?2");
  query.bind(1, namespaceName).bind(2, tableName);
  if (!query.step()) return std::nullopt;
  return query.integer(0);
}

// SQLite chooses the id, normally one above the largest in use: after 1, 2 and 3 comes 4, but if 3
// was deleted first, 3 is given again.
void insertTable(Connection& connection, const std::string& namespaceName,
                 const std::string& tableName) {
  connection.query("INSERT INTO tables (namespace, name) VALUES (?1, ?2)")
      .bind(1, namespaceName)
      .bind(2, tableName)
      .run();
}

// Without a counter row the first call stores 1; the next meets the conflict on table_id and makes
// it 2.
void bumpChangeCounter(Connection& connection, int64_t tableId) {
  connection
      .query(
          "INSERT INTO table_changes (table_id, counter) VALUES (?1, 1) ON CONFLICT (table_id) DO "
          "UPDATE SET counter = counter + 1")
      .bind(1, tableId)
      .run();
}

void deleteTable(Connection& connection, int64_t tableId) {
  // Rows go before their table, because table_rows.table_id references tables.id.
  connection.query("DELETE FROM table_rows WHERE table_id = ?1").bind(1, tableId).run();
  connection.query("DELETE FROM tables WHERE id = ?1").bind(1, tableId).run();
  // The counter row stays, so a table that gets the same id starts past it.
  bumpChangeCounter(connection, tableId);
}

std::vector<std::string> tableNames(Connection& connection, const std::string& namespaceName) {
  Query query = connection.query("SELECT name FROM tables WHERE namespace = ?1 ORDER BY name");
  query.bind(1, namespaceName);
  std::vector<std::string> names;
  while (query.step()) names.push_back(query.text(0));
  return names;
}

}  // namespace catalog
}  // namespace server
}  // namespace vela
