// The raw SQLite limit that B7 compares the service with: the service's
// schema, WAL with synchronous=FULL, prepared statements, one transaction per
// batch, no HTTP, no JSON in, no rules.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace vela {
namespace bench {

class RawSqlite {
 public:
  explicit RawSqlite(const std::string& path);
  ~RawSqlite();

  // Inserts rows [first, first + count) of partition in one transaction.
  void insertBatch(const std::string& partition, int64_t first, int64_t count);
  // Reads the partition in row-key order, each row's fields read with
  // simdjson, until `want` rows have age >= minAge (or, with want < 0, all of
  // them); returns the rows that passed.
  int64_t filteredScan(const std::string& partition, int64_t minAge, int64_t want);
  // The same filter evaluated in SQL with json_extract, every row.
  int64_t jsonExtractCount(const std::string& partition, int64_t minAge);

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* scan_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
};

// The stored fields of row i, as the service stores them.
std::string storedFieldsOf(int64_t i);

}  // namespace bench
}  // namespace vela
