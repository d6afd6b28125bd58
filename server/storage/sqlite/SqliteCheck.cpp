// The check of a SQLite store: the database's own integrity check, the
// layout it was made with, and what it holds, read without changing it (it
// may be serving).
#include <stdexcept>

#include "storage/StoreTools.h"
#include "storage/sqlite/Schema.h"
#include "storage/sqlite/Sqlite.h"
#include "storage/sqlite/SqliteTools.h"
#include "storage/sqlite/StoreFiles.h"

namespace vela {
namespace server {
namespace {

int64_t count(Connection& store, const char* sql) {
  Query query = store.query(sql);
  query.step();
  return query.integer(0);
}

}  // namespace

StoreReport checkSqliteStore(const std::string& path) {
  requireStoreFile(path);
  StoreReport report;
  report.newestLayout = kStoreLayout;
  try {
    Connection store(path, SQLITE_OPEN_READONLY);
    store.execute("PRAGMA busy_timeout = 5000");
    // One read transaction, so the counts and the check see one state.
    store.execute("BEGIN");
    {
      Query integrity = store.query("PRAGMA integrity_check");
      while (integrity.step()) {
        const std::string line = integrity.text(0);
        if (line != "ok") report.problems.push_back(line);
      }
    }
    report.layout = count(store, "PRAGMA user_version");
    if (report.layout >= 1) {
      // Without the tables deleted but not yet emptied (in the namespace of
      // no owner): what the store holds for its users.
      report.namespaces = count(store, "SELECT count(*) FROM namespaces WHERE owner <> ''");
      report.tables = count(store,
                            "SELECT count(*) FROM tables WHERE namespace IN "
                            "(SELECT name FROM namespaces WHERE owner <> '')");
      report.rows = count(store,
                          "SELECT count(*) FROM table_rows WHERE table_id IN (SELECT id FROM "
                          "tables WHERE namespace IN (SELECT name FROM namespaces WHERE owner <> ''))");
    }
    store.execute("COMMIT");
  } catch (const StorageError& error) {
    throw std::runtime_error("cannot check " + path + ": " + error.what());
  }
  return report;
}

}  // namespace server
}  // namespace vela
