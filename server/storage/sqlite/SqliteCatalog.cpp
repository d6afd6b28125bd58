// The catalog calls of the SQLite transactions: namespaces, tables and the
// change counters. Names compare byte by byte (SQLite's BINARY collation).
#include "storage/sqlite/SqliteTransactions.h"

namespace vela {
namespace server {

// No value means the namespace does not exist, which keeps that case apart from an owner that is
// an empty string. The text is returned as a string of its own, so it outlives the reset of the
// statement when the query ends.
std::optional<std::string> SqliteReadTransaction::namespaceOwner(const std::string& name) {
  Query query = connection_.query("SELECT owner FROM namespaces WHERE name = ?1");
  query.bind(1, name);
  if (!query.step()) return std::nullopt;
  return query.text(0);
}

void SqliteWriteTransaction::insertNamespace(const std::string& name, const std::string& owner) {
  connection_.query("INSERT INTO namespaces (name, owner) VALUES (?1, ?2)")
      .bind(1, name)
      .bind(2, owner)
      .run();
}

// Removes the namespace's own row and issues no delete for its tables; namespaceHasTables answers
// whether there are any. A name that is not there matches no row and passes silently.
void SqliteWriteTransaction::deleteNamespace(const std::string& name) {
  connection_.query("DELETE FROM namespaces WHERE name = ?1").bind(1, name).run();
}

// The presence of a row is the whole answer, so step's result is returned and no column is read;
// LIMIT 1 ends the search at the first table.
bool SqliteReadTransaction::namespaceHasTables(const std::string& name) {
  Query query = connection_.query("SELECT 1 FROM tables WHERE namespace = ?1 LIMIT 1");
  query.bind(1, name);
  return query.step();
}

// Sorted byte by byte, so "B" comes before "a"; an owner without namespaces gets an empty list.
std::vector<std::string> SqliteReadTransaction::namespacesOf(const std::string& owner) {
  Query query = connection_.query("SELECT name FROM namespaces WHERE owner = ?1 ORDER BY name");
  query.bind(1, owner);
  std::vector<std::string> names;
  while (query.step()) names.push_back(query.text(0));
  return names;
}

// Turns the pair of names into the id by which rows, sizes and change counters are keyed.
std::optional<int64_t> SqliteReadTransaction::tableId(const std::string& namespaceName,
                                                      const std::string& tableName) {
  Query query = connection_.query("SELECT id FROM tables WHERE namespace = ?1 AND name = ?2");
  query.bind(1, namespaceName).bind(2, tableName);
  if (!query.step()) return std::nullopt;
  return query.integer(0);
}

void SqliteWriteTransaction::insertTable(const std::string& namespaceName,
                                         const std::string& tableName) {
  connection_.query("INSERT INTO tables (namespace, name) VALUES (?1, ?2)")
      .bind(1, namespaceName)
      .bind(2, tableName)
      .run();
}

// The first bump creates the row at 1 and later ones add 1. changeCounter reads a missing row as
// 0, so a table's counter goes 0, 1, 2 and each bump gives a value different from the one before.
void SqliteWriteTransaction::bumpChangeCounter(int64_t tableId) {
  connection_
      .query(
          "INSERT INTO table_changes (table_id, counter) VALUES (?1, 1) ON CONFLICT (table_id) DO "
          "UPDATE SET counter = counter + 1")
      .bind(1, tableId)
      .run();
}

// Clears what is keyed by the id before the tables row itself, an order that also holds where
// foreign keys are enforced, as they are on the writer. The deletes are separate statements, so
// they rely on the surrounding transaction to take effect together.
void SqliteWriteTransaction::deleteTable(int64_t tableId) {
  connection_.query("DELETE FROM table_rows WHERE table_id = ?1").bind(1, tableId).run();
  connection_.query("DELETE FROM partition_sizes WHERE table_id = ?1").bind(1, tableId).run();
  connection_.query("DELETE FROM table_sizes WHERE table_id = ?1").bind(1, tableId).run();
  connection_.query("DELETE FROM tables WHERE id = ?1").bind(1, tableId).run();
  // The counter row stays, so a table that gets the same id starts past it.
  bumpChangeCounter(tableId);
  dropping(tableId);
}

std::vector<std::string> SqliteReadTransaction::tableNames(const std::string& namespaceName) {
  Query query = connection_.query("SELECT name FROM tables WHERE namespace = ?1 ORDER BY name");
  query.bind(1, namespaceName);
  std::vector<std::string> names;
  while (query.step()) names.push_back(query.text(0));
  return names;
}

}  // namespace server
}  // namespace vela
