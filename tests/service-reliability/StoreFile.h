// A store's SQLite file read directly, as a server killed with SIGKILL left
// it: before any server opens it again. The file is left as found: closing
// does not fold the log into the database. On a PostgreSQL run (TestStore.h)
// the database that stands for the file is read instead; on a RADOS run the
// store's objects, through a store opened as the next server opens it
// (which finishes or undoes a unit the kill cut short, as any reader does).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct sqlite3;

namespace vela::server {
class Storage;
}
namespace vela::server::pg {
class Connection;
}

namespace vela {
namespace testing {

class StoreFile {
 public:
  // Throws std::runtime_error when the file cannot be opened.
  explicit StoreFile(const std::string& path);
  ~StoreFile();
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  // What PRAGMA integrity_check says: "ok" for a sound file. On PostgreSQL,
  // which keeps its own files sound, "ok" unless a row outlived its table or
  // a table its namespace (the schema has no foreign keys to forbid it).
  std::string integrityCheck();
  // The number of rows in each partition of the table ns/table.
  std::map<std::string, int64_t> rowsPerPartition(const std::string& ns, const std::string& table);

 private:
  sqlite3* db_ = nullptr;
  std::unique_ptr<server::pg::Connection> postgres_;
  std::unique_ptr<server::Storage> rados_;
};

}  // namespace testing
}  // namespace vela
