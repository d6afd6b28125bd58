/*
 * Measures what SQLite alone can do with a table_rows table. The constructor opens the database,
 * creates the table and prepares three statements; the other methods bind, step and reset those,
 * and the destructor finalizes them before it closes the connection. Rows are derived from their
 * number alone, so a partition can be refilled with the same data. filteredScan applies the age
 * filter in C++ and jsonExtractCount in SQL. They share one connection and its statements, so
 * calls on one object must not overlap.
 */
#include "RawSqlite.h"

#include <simdjson.h>

#include <stdexcept>

namespace vela {
namespace bench {
namespace {

// A step that yields a row or finishes counts as success beside SQLITE_OK, so one check serves
// every kind of call. The message is read from the connection, so check has to follow the failing
// call directly.
void check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3* db, const char* sql) { check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql); }

}  // namespace

// Row 142 gets the name "person 142", age 42 and score 142.25. Ages repeat every 100 rows, so a
// filter age >= 90 passes 10 rows in each full hundred.
std::string storedFieldsOf(int64_t i) {
  return R"({"name":"person )" + std::to_string(i) + R"(","age":)" + std::to_string(i % 100) +
         R"(,"score":)" + std::to_string(i) + R"(.25,"active":true})";
}

RawSqlite::RawSqlite(const std::string& path) {
  check(db_, sqlite3_open(path.c_str(), &db_), "open");
  exec(db_, "PRAGMA journal_mode = WAL");
  // In WAL mode FULL syncs the log at every commit, so a batch pays for one sync however many rows
  // it has.
  exec(db_, "PRAGMA synchronous = FULL");
  // WITHOUT ROWID keeps the rows in the primary key's own tree, so a scan of one partition in
  // row_key order needs no sort.
  exec(db_,
       "CREATE TABLE IF NOT EXISTS table_rows (table_id INTEGER NOT NULL, partition_key TEXT NOT "
       "NULL, row_key TEXT NOT NULL, etag TEXT NOT NULL, schema_version INTEGER, fields TEXT NOT "
       "NULL, PRIMARY KEY (table_id, partition_key, row_key)) WITHOUT ROWID");
  check(db_,
        sqlite3_prepare_v2(db_,
                           "INSERT INTO table_rows (table_id, partition_key, row_key, etag, "
                           "schema_version, fields) VALUES (1, ?1, ?2, ?3, NULL, ?4)",
                           -1, &insert_, nullptr),
        "prepare");
  check(db_,
        sqlite3_prepare_v2(db_,
                           "SELECT row_key, etag, fields FROM table_rows WHERE table_id = 1 AND "
                           "partition_key = ?1 ORDER BY row_key",
                           -1, &scan_, nullptr),
        "prepare");
  // The json_type test keeps out ages stored as text, which SQLite would order above any integer
  // and so let pass.
  check(db_,
        sqlite3_prepare_v2(db_,
                           "SELECT count(*) FROM table_rows WHERE table_id = 1 AND partition_key "
                           "= ?1 AND json_type(fields, '$.age') = 'integer' AND "
                           "json_extract(fields, '$.age') >= ?2",
                           -1, &count_, nullptr),
        "prepare");
}

RawSqlite::~RawSqlite() {
  sqlite3_finalize(insert_);
  sqlite3_finalize(scan_);
  sqlite3_finalize(count_);
  sqlite3_close(db_);
}

void RawSqlite::insertBatch(const std::string& partition, int64_t first, int64_t count) {
  exec(db_, "BEGIN IMMEDIATE");
  for (int64_t i = first; i < first + count; ++i) {
    // The offset keeps keys eight digits wide for i from 0 to 89999999, so text order is number
    // order: row 42 is k10000042.
    const std::string key = "k" + std::to_string(10000000 + i);
    const std::string etag = "e-" + std::to_string(i);
    const std::string fields = storedFieldsOf(i);
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so the strings must live until
    // the step is done.
    sqlite3_bind_text(insert_, 1, partition.data(), static_cast<int>(partition.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 3, etag.data(), static_cast<int>(etag.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 4, fields.data(), static_cast<int>(fields.size()), SQLITE_STATIC);
    check(db_, sqlite3_step(insert_), "insert");
    // A stepped statement must be reset before the next row can be bound to it.
    sqlite3_reset(insert_);
  }
  exec(db_, "COMMIT");
}

int64_t RawSqlite::filteredScan(const std::string& partition, int64_t minAge, int64_t want) {
  simdjson::ondemand::parser parser;
  exec(db_, "BEGIN");
  sqlite3_bind_text(scan_, 1, partition.data(), static_cast<int>(partition.size()), SQLITE_STATIC);
  int64_t passed = 0;
  std::string padded;
  while (sqlite3_step(scan_) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(scan_, 2));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(scan_, 2));
    padded.assign(text, size);
    // simdjson reads past the end of the text, so the copy carries its padding; iterate gets the
    // text's length and the padded length apart.
    padded.append(simdjson::SIMDJSON_PADDING, ' ');
    simdjson::ondemand::document document = parser.iterate(padded.data(), size, padded.size());
    int64_t age = 0;
    // get returns 0 on success, so a row whose age is absent or no integer is passed over.
    if (!document["age"].get_int64().get(age) && age >= minAge) {
      // What an answer would carry: the key, the tag and the fields.
      std::string row(reinterpret_cast<const char*>(sqlite3_column_text(scan_, 0)));
      row += reinterpret_cast<const char*>(sqlite3_column_text(scan_, 1));
      // passed starts at 1 here, so a negative want never matches and the scan runs to the end.
      if (++passed == want) break;
    }
  }
  // After an early break the read is still open; the reset ends it before the commit.
  sqlite3_reset(scan_);
  exec(db_, "COMMIT");
  return passed;
}

int64_t RawSqlite::jsonExtractCount(const std::string& partition, int64_t minAge) {
  sqlite3_bind_text(count_, 1, partition.data(), static_cast<int>(partition.size()), SQLITE_STATIC);
  sqlite3_bind_int64(count_, 2, minAge);
  check(db_, sqlite3_step(count_), "count");
  const int64_t count = sqlite3_column_int64(count_, 0);
  sqlite3_reset(count_);
  return count;
}

}  // namespace bench
}  // namespace vela
