// The catalog calls of the SQLite transactions: namespaces, tables and the
// change counters. Names compare byte by byte (SQLite's BINARY collation).
#include "storage/sqlite/SqliteTransactions.h"

#include <optional>
#include <string_view>
#include <utility>

namespace vela {
namespace server {
namespace {

// A deleted table moves into this namespace at once and its rows go in
// steps after: no request can name it (every name a request gives is
// UTF-8, this one is not) and it has no owner, so nothing reaches the
// table, and its name is free again, from the unit that deletes it.
constexpr std::string_view kDeletedTables = "\xff" "deleted tables";

// A step deletes rows up to this many bytes of fields or this many rows,
// so its journal and its pause for other writers stay small however large
// the table was.
constexpr int64_t kDeleteStepBytes = 4 * 1024 * 1024;
constexpr int64_t kDeleteStepRows = 20000;

bool holdsTables(Connection& connection, std::string_view namespaceName) {
  Query query = connection.query("SELECT 1 FROM tables WHERE namespace = ?1 LIMIT 1");
  query.bind(1, namespaceName);
  return query.step();
}

// The texts of the first column that a query of one parameter gives.
std::vector<std::string> textsOf(Connection& connection, const char* sql, std::string_view key) {
  Query query = connection.query(sql);
  query.bind(1, key);
  std::vector<std::string> texts;
  while (query.step()) texts.push_back(query.text(0));
  return texts;
}

}  // namespace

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

bool SqliteReadTransaction::namespaceHasTables(const std::string& name) {
  return holdsTables(connection_, name);
}

std::vector<std::string> SqliteReadTransaction::namespacesOf(const std::string& owner) {
  return textsOf(connection_, "SELECT name FROM namespaces WHERE owner = ?1 ORDER BY name", owner);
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

void SqliteWriteTransaction::deleteTable(int64_t tableId) {
  connection_.query("INSERT OR IGNORE INTO namespaces (name, owner) VALUES (?1, '')")
      .bind(1, kDeletedTables)
      .run();
  connection_.query("UPDATE tables SET namespace = ?1, name = CAST(id AS TEXT) WHERE id = ?2")
      .bind(1, kDeletedTables)
      .bind(2, tableId)
      .run();
  // The counter row stays, so a table that gets the same id starts past it.
  bumpChangeCounter(tableId);
  dropping(tableId);
  deletedTable_ = true;
}

bool SqliteWriteTransaction::deleteStep() {
  int64_t id = 0;
  {
    Query table = connection_.query("SELECT id FROM tables WHERE namespace = ?1 ORDER BY id LIMIT 1");
    table.bind(1, kDeletedTables);
    if (!table.step()) return false;
    id = table.integer(0);
  }
  // The last key of this step: the rows in key order until the byte or row
  // budget, then one range delete (an index seek, no list of keys).
  std::optional<std::pair<std::string, std::string>> last;
  bool rowsLeft = false;
  {
    Query rows = connection_.query(
        "SELECT partition_key, row_key, length(fields) FROM table_rows WHERE table_id = ?1 "
        "ORDER BY partition_key, row_key");
    rows.bind(1, id);
    int64_t bytes = 0;
    for (int64_t count = 0; rows.step();) {
      last.emplace(rows.text(0), rows.text(1));
      bytes += rows.integer(2);
      if (++count == kDeleteStepRows || bytes >= kDeleteStepBytes) {
        rowsLeft = rows.step();
        break;
      }
    }
  }
  if (last) {
    connection_
        .query("DELETE FROM table_rows WHERE table_id = ?1 AND (partition_key, row_key) <= (?2, ?3)")
        .bind(1, id)
        .bind(2, last->first)
        .bind(3, last->second)
        .run();
    if (rowsLeft) return true;
  }
  // The kept sizes, a partition a row.
  connection_
      .query("DELETE FROM partition_sizes WHERE table_id = ?1 AND partition_key IN "
             "(SELECT partition_key FROM partition_sizes WHERE table_id = ?1 LIMIT ?2)")
      .bind(1, id)
      .bind(2, kDeleteStepRows)
      .run();
  if (connection_.changes() == kDeleteStepRows) return true;
  connection_.query("DELETE FROM table_sizes WHERE table_id = ?1").bind(1, id).run();
  connection_.query("DELETE FROM tables WHERE id = ?1").bind(1, id).run();
  return true;
}

bool holdsDeletedTables(Connection& connection) { return holdsTables(connection, kDeletedTables); }

std::vector<std::string> SqliteReadTransaction::tableNames(const std::string& namespaceName) {
  return textsOf(connection_, "SELECT name FROM tables WHERE namespace = ?1 ORDER BY name",
                 namespaceName);
}

}  // namespace server
}  // namespace vela
