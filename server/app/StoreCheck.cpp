/*
 * Reads a store through a read-only connection and gathers SQLite's integrity findings, the layout
 * number and the row counts in a StoreReport. passed() judges that report against kStoreLayout,
 * and describe() turns the same report into text. Damage that the integrity check finds is data in
 * the report, while a StorageError on the way becomes a std::runtime_error that names the path.
 */
#include "app/StoreCheck.h"

#include <stdexcept>

#include "app/StoreFiles.h"
#include "storage/sqlite/Schema.h"
#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {
namespace {

int64_t count(Connection& store, const char* sql) {
  Query query = store.query(sql);
  query.step();
  return query.integer(0);
}

}  // namespace

bool StoreReport::passed() const {
  return problems.empty() && layout >= 1 && layout <= kStoreLayout;
}

StoreReport checkStore(const std::string& path) {
  requireStoreFile(path);
  StoreReport report;
  try {
    Connection store(path, SQLITE_OPEN_READONLY);
    store.execute("PRAGMA busy_timeout = 5000");
    // One read transaction, so the counts and the check see one state.
    store.execute("BEGIN");
    {
      Query integrity = store.query("PRAGMA integrity_check");
      // A sound database gives the single row "ok", so problems stays empty; otherwise each row
      // describes a finding and is kept.
      while (integrity.step()) {
        const std::string line = integrity.text(0);
        if (line != "ok") report.problems.push_back(line);
      }
    }
    report.layout = count(store, "PRAGMA user_version");
    // SQLite reports user_version 0 unless it was set, and such a database may lack these tables,
    // so the counts stay 0 instead of failing.
    if (report.layout >= 1) {
      report.namespaces = count(store, "SELECT count(*) FROM namespaces");
      report.tables = count(store, "SELECT count(*) FROM tables");
      report.rows = count(store, "SELECT count(*) FROM table_rows");
    }
    store.execute("COMMIT");
  } catch (const StorageError& error) {
    throw std::runtime_error("cannot check " + path + ": " + error.what());
  }
  return report;
}

std::string describe(const StoreReport& report) {
  std::string text;
  if (report.problems.empty()) {
    text += "integrity: ok\n";
  } else {
    for (const std::string& problem : report.problems) text += "integrity: " + problem + "\n";
  }
  text += "layout: " + std::to_string(report.layout);
  if (report.layout < 1) {
    text += " (not a velatable-server store)";
  } else if (report.layout > kStoreLayout) {
    text += " (newer than this server's " + std::to_string(kStoreLayout) + ")";
  }
  text += "\nnamespaces: " + std::to_string(report.namespaces) +
          "\ntables: " + std::to_string(report.tables) + "\nrows: " + std::to_string(report.rows) +
          "\n";
  return text;
}

}  // namespace server
}  // namespace vela
