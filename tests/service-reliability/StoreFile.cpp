#include "StoreFile.h"

#include <sqlite3.h>

#include <stdexcept>

#include "TestStore.h"
#include "storage/Database.h"
#ifdef VELA_TESTS_ON_POSTGRESQL
#include "storage/postgres/Connection.h"
#else
// A build without PostgreSQL: postgres_ stays null.
namespace vela::server::pg {
// The header only declares this class; unique_ptr needs a complete type here to destroy it.
class Connection {};
}  // namespace vela::server::pg
#endif

namespace vela {
namespace testing {
namespace {

// A prepared statement for the life of one query.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // If this throws, the destructor does not run, but nothing leaks: SQLite leaves the statement
    // null when preparing fails.
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) fail("prepare");
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(int index, const std::string& text) {
    // The explicit length keeps text with a NUL whole, and SQLITE_TRANSIENT makes SQLite copy it,
    // so the caller's string may go away.
    if (sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
      fail("bind");
  }
  // True while there is a row to read, false at the end; any other result, such as a lock held too
  // long, throws.
  bool step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail("step");
    return false;
  }
  std::string text(int column) const {
    // The text is fetched before its byte count, which then refers to the converted value. SQL
    // NULL becomes an empty string.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return data ? std::string(data,
                              static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                : std::string();
  }
  int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_));
  }

  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

StoreFile::StoreFile(const std::string& path) {
  if (onRados()) {
    rados_ = server::openStorage(storeFor(path), 1);
    return;
  }
#ifdef VELA_TESTS_ON_POSTGRESQL
  if (onPostgres()) {
    postgres_ = std::make_unique<server::pg::Connection>(storeFor(path));
    return;
  }
#endif
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open " + path + ": " + message);
  }
  // The server that opens the file next must find the log as the kill left it.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(db_, 5000);
}

StoreFile::~StoreFile() {
  if (db_) sqlite3_close(db_);
}

std::string StoreFile::integrityCheck() {
  // RADOS keeps each object whole; what a unit spans is checked by the rows read.
  if (rados_) return "ok";
#ifdef VELA_TESTS_ON_POSTGRESQL
  if (postgres_) {
    server::pg::Result orphans = postgres_->run(
        "SELECT (SELECT count(*) FROM table_rows r WHERE NOT EXISTS "
        "(SELECT 1 FROM tables t WHERE t.id = r.table_id)), (SELECT count(*) FROM tables t WHERE "
        "NOT EXISTS (SELECT 1 FROM namespaces n WHERE n.name = t.namespace))");
    const int64_t rows = orphans.integer(0, 0), tables = orphans.integer(0, 1);
    if (rows == 0 && tables == 0) return "ok";
    return std::to_string(rows) + " rows without a table, " + std::to_string(tables) +
           " tables without a namespace";
  }
#endif
  Statement check(db_, "PRAGMA integrity_check");
  std::string result;
  while (check.step()) result += (result.empty() ? "" : "; ") + check.text(0);
  return result;
}

std::map<std::string, int64_t> StoreFile::rowsPerPartition(const std::string& ns,
                                                           const std::string& table) {
  std::map<std::string, int64_t> rows;
  if (rados_) {
    rados_->read([&](server::ReadTransaction& read) {
      const std::optional<int64_t> id = read.tableId(ns, table);
      if (!id) return;
      read.scan({*id, nullptr, server::ScanFilter{}, {}, INT64_MAX}, [&](server::RowRecord&& row) {
        ++rows[row.partition];
        return true;
      });
    });
    return rows;
  }
#ifdef VELA_TESTS_ON_POSTGRESQL
  if (postgres_) {
    server::pg::Result counts = postgres_->run(
        "SELECT r.partition_key, count(*) FROM table_rows r JOIN tables t ON t.id = r.table_id "
        "WHERE t.namespace = $1 AND t.name = $2 GROUP BY r.partition_key",
        server::pg::Params().bytea(ns).bytea(table));
    for (int row = 0; row < counts.rows(); ++row) rows[counts.string(row, 0)] = counts.integer(row, 1);
    return rows;
  }
#endif
  Statement count(db_,
                  "SELECT r.partition_key, count(*) FROM table_rows r JOIN tables t ON t.id = "
                  "r.table_id WHERE t.namespace = ?1 AND t.name = ?2 GROUP BY r.partition_key");
  count.bind(1, ns);
  count.bind(2, table);
  while (count.step()) rows[count.text(0)] = count.integer(1);
  return rows;
}

}  // namespace testing
}  // namespace vela
