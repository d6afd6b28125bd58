/*
 * Wraps a SQLite handle and its statements, turning error codes into StorageError. Connection
 * prepares each SQL text once and keeps the statement; a Query borrows it to bind, step and read
 * columns, and hands it back reset when it ends. A Query must therefore not outlive its
 * Connection.
 */
#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {

Query::Query(Connection& connection, sqlite3_stmt* statement)
    : connection_(connection), statement_(statement) {}

Query::~Query() {
  // The reset ends a SELECT left before its last row, which would otherwise hold its read
  // transaction open. Clearing drops pointers into the caller's memory before the statement is
  // used again.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

// The text must stay unchanged until the Query ends. A view whose data pointer is null binds SQL
// NULL, not an empty text.
Query& Query::bind(int index, std::string_view text) {
  // SQLITE_STATIC: no copy; the query's bindings are cleared when it ends.
  const int rc = sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC,
                                     SQLITE_UTF8);
  if (rc != SQLITE_OK) connection_.fail(rc, "bind");
  return *this;
}

Query& Query::bind(int index, int64_t number) {
  const int rc = sqlite3_bind_int64(statement_, index, number);
  if (rc != SQLITE_OK) connection_.fail(rc, "bind");
  return *this;
}

Query& Query::bindNull(int index) {
  const int rc = sqlite3_bind_null(statement_, index);
  if (rc != SQLITE_OK) connection_.fail(rc, "bind");
  return *this;
}

Query& Query::bindPointer(int index, const void* pointer, const char* type) {
  // With no destructor given, the object stays the caller's to keep alive and free.
  const int rc = sqlite3_bind_pointer(statement_, index, const_cast<void*>(pointer), type, nullptr);
  if (rc != SQLITE_OK) connection_.fail(rc, "bind");
  return *this;
}

bool Query::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  connection_.fail(rc, "step");
}

void Query::run() {
  while (step()) {
  }
}

std::string Query::text(int column) const {
  // The text call comes first because it may convert the value, and the byte count must be that of
  // the result. NULL and empty text both give an empty string; isNull tells them apart.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// The view points into SQLite's own buffer, so it ends with the next step or with the Query.
std::string_view Query::view(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  return data ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
}

int64_t Query::integer(int column) const { return sqlite3_column_int64(statement_, column); }

bool Query::isNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

Connection::Connection(const std::string& path, int flags, const char* vfs) {
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, vfs);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message; it is copied before
    // the close. The destructor does not run when a constructor throws, so the handle is closed
    // here.
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw StorageError(rc, "cannot open " + path + ": " + message);
  }
  sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection() {
  // Finalized first, because sqlite3_close_v2 keeps the database open while statements remain.
  for (auto& entry : statements_) sqlite3_finalize(entry.second);
  sqlite3_close_v2(db_);
}

void Connection::execute(const char* sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw StorageError(rc, std::string(sql) + ": " + message);
  }
}

// Two live Query objects for the same SQL share one statement, and the end of one resets the
// other, so their lifetimes must not overlap.
Query Connection::query(const char* sql) {
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    // A failed prepare throws before the emplace, so the cache holds only usable statements.
    if (rc != SQLITE_OK) fail(rc, "prepare");
    found = statements_.emplace(sql, statement).first;
  }
  return Query(*this, found->second);
}

int64_t Connection::changes() const { return sqlite3_changes64(db_); }

void Connection::fail(int code, const char* what) const {
  throw StorageError(code, std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_));
}

}  // namespace server
}  // namespace vela
