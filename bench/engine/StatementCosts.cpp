#include "StatementCosts.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "RawSqlite.h"

namespace vela {
namespace bench {
namespace {

struct Form {
  const char* name;
  bool head, onConflict, savepoint, sizes;
};

const Form kForms[] = {
    {"plain INSERT of the service's columns", false, false, false, false},
    {"+ the answer head (layout 4)", true, false, false, false},
    {"+ ON CONFLICT DO NOTHING", false, true, false, false},
    {"+ a savepoint a batch", false, false, true, false},
    {"+ the partition count's upsert", false, false, false, true},
    {"the writes of layout 5 (all but the head)", false, true, true, true},
    {"the writes of layout 4 (all)", true, true, true, true},
};

void execute(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string text = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(std::string(sql) + ": " + text);
  }
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  return statement;
}

void step(sqlite3* db, sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  sqlite3_reset(statement);
}

void bind(sqlite3_stmt* statement, int at, const std::string& text) {
  sqlite3_bind_text(statement, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// Rows/s of one form on a fresh file.
double rate(const std::string& path, const Form& form, long rows) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + path);
  execute(db, "PRAGMA journal_mode = WAL");
  execute(db, "PRAGMA synchronous = FULL");
  execute(db,
          "CREATE TABLE table_rows (table_id INTEGER NOT NULL, partition_key TEXT NOT NULL, "
          "row_key TEXT NOT NULL, etag TEXT NOT NULL, schema_version INTEGER, fields TEXT NOT "
          "NULL, head TEXT NOT NULL DEFAULT '', PRIMARY KEY (table_id, partition_key, row_key)) "
          "WITHOUT ROWID");
  execute(db,
          "CREATE TABLE partition_sizes (table_id INTEGER NOT NULL, partition_key TEXT NOT NULL, "
          "row_count INTEGER NOT NULL, PRIMARY KEY (table_id, partition_key)) WITHOUT ROWID");
  sqlite3_stmt* insert = prepare(
      db, std::string("INSERT INTO table_rows (table_id, partition_key, row_key, etag, "
                      "schema_version, fields") +
              (form.head ? ", head) VALUES (1, ?1, ?2, ?3, NULL, ?4, ?5)"
                         : ") VALUES (1, ?1, ?2, ?3, NULL, ?4)") +
              (form.onConflict ? " ON CONFLICT DO NOTHING" : ""));
  sqlite3_stmt* size = prepare(db,
                               "INSERT INTO partition_sizes VALUES (1, ?1, ?2) ON CONFLICT DO "
                               "UPDATE SET row_count = row_count + excluded.row_count");
  sqlite3_stmt* begin = prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = prepare(db, "COMMIT");
  sqlite3_stmt* savepoint = prepare(db, "SAVEPOINT unit");
  sqlite3_stmt* release = prepare(db, "RELEASE unit");
  const std::string partition = "p";
  constexpr long kBatch = 1000;
  const auto start = std::chrono::steady_clock::now();
  for (long first = 0; first < rows; first += kBatch) {
    step(db, begin);
    if (form.savepoint) step(db, savepoint);
    for (long i = first; i < first + kBatch; ++i) {
      const std::string key = "k" + std::to_string(10000000 + i);
      // A tag of the service's form: a 16-digit prefix, a counter.
      const std::string etag = "1f3a9c0d2e4b5a67-" + std::to_string(i);
      const std::string fields = storedFieldsOf(i);
      const std::string head =
          R"({"partition":")" + partition + R"(","rowKey":")" + key + R"(","etag":")" + etag + "\"";
      bind(insert, 1, partition);
      bind(insert, 2, key);
      bind(insert, 3, etag);
      bind(insert, 4, fields);
      if (form.head) bind(insert, 5, head);
      step(db, insert);
    }
    if (form.sizes) {
      bind(size, 1, partition);
      sqlite3_bind_int64(size, 2, kBatch);
      step(db, size);
    }
    if (form.savepoint) step(db, release);
    step(db, commit);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (sqlite3_stmt* statement : {insert, size, begin, commit, savepoint, release}) sqlite3_finalize(statement);
  sqlite3_close(db);
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  return static_cast<double>(rows) / seconds;
}

}  // namespace

std::vector<StatementCost> measureStatementCosts(const std::string& directory, int rounds, long rows) {
  constexpr std::size_t kCount = sizeof kForms / sizeof kForms[0];
  std::vector<std::vector<double>> rates(kCount);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t f = 0; f < kCount; ++f) rates[f].push_back(rate(directory + "/statements.db", kForms[f], rows));
  }
  std::vector<StatementCost> costs;
  for (std::size_t f = 0; f < kCount; ++f) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) ratios.push_back(rates[f][round] / rates[0][round]);
    std::sort(ratios.begin(), ratios.end());
    std::vector<double> sorted = rates[f];
    std::sort(sorted.begin(), sorted.end());
    costs.push_back({kForms[f].name, sorted[sorted.size() / 2], ratios.front(), ratios[ratios.size() / 2],
                     ratios.back()});
  }
  return costs;
}

}  // namespace bench
}  // namespace vela
