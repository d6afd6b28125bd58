// A store's SQLite file read directly, as a server killed with SIGKILL left
// it: before any server opens it again. The file is left as found: closing
// does not fold the log into the database.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct sqlite3;

namespace vela {
namespace testing {

class StoreFile {
 public:
  // Throws std::runtime_error when the file cannot be opened.
  explicit StoreFile(const std::string& path);
  ~StoreFile();
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  // What PRAGMA integrity_check says: "ok" for a sound file.
  std::string integrityCheck();
  // The number of rows in each partition of the table ns/table.
  std::map<std::string, int64_t> rowsPerPartition(const std::string& ns, const std::string& table);

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace testing
}  // namespace vela
