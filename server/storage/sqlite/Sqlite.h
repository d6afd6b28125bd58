// A thin layer over the SQLite C interface: a connection that owns its
// prepared statements, and a query that binds parameters and steps. Every
// value reaches SQL through a bound parameter; SQL text is always a constant.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vela {
namespace server {

// A failed SQLite call; the request that met it is answered "internal error".
class StorageError : public std::runtime_error {
 public:
  StorageError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class Connection;

// One use of a prepared statement: bind, step, read columns. The statement
// is reset and its bindings cleared when the query ends, ready for reuse.
// Parameters and columns are numbered from 1 and 0 as in SQLite.
class Query {
 public:
  Query(Connection& connection, sqlite3_stmt* statement);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // The text is not copied: it must stay as it is until the query ends.
  Query& bind(int index, std::string_view text);
  Query& bind(int index, int64_t number);
  Query& bindNull(int index);
  // A pointer for an SQL function of ours (sqlite3_bind_pointer); type names
  // what it points to, so no other function can take it. Not owned.
  Query& bindPointer(int index, const void* pointer, const char* type);

  // true: a row is ready to read; false: the statement is done.
  bool step();
  // Steps a statement that returns no rows.
  void run();

  std::string text(int column) const;
  // The text in SQLite's own buffer, valid until the next step.
  std::string_view view(int column) const;
  int64_t integer(int column) const;
  bool isNull(int column) const;

 private:
  Connection& connection_;
  sqlite3_stmt* statement_;
};

class Connection {
 public:
  // Opens (creating if asked) the database at path with SQLite's open flags
  // through the named VFS (null: the default one).
  Connection(const std::string& path, int flags, const char* vfs = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs SQL without parameters (pragmas, schema, transaction control).
  void execute(const char* sql);
  // A query on the statement for sql, prepared on first use and kept; sql
  // must be a string constant, as its address is the key.
  Query query(const char* sql);
  // Rows changed by the last statement.
  int64_t changes() const;

  [[noreturn]] void fail(int code, const char* what) const;
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace server
}  // namespace vela
