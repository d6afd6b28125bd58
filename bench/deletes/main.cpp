// B14: deleting a table of a million rows through velatable-server on SQLite,
// beside raw SQLite deleting the same rows (the service's schema, WAL,
// synchronous=FULL, one transaction and a kept connection) in the same run.
// The service answers once the table is out of every name and deletes its
// rows in bounded steps after; both times are measured: the answer, and
// until the file holds nothing of the table.
//   vela-bench-delete --server PATH --report FILE [--rows N] [--rounds N]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FlagPairs.h"
#include "PartitionFill.h"
#include "RawHttpClient.h"
#include "ServerProcess.h"
#include "TemporaryDirectory.h"

namespace {

using Clock = std::chrono::steady_clock;
using vela::testing::ServerProcess;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Database {
 public:
  explicit Database(const std::string& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + file);
  }
  ~Database() { sqlite3_close(db_); }
  void run(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(std::string(sql) + ": " + message);
    }
  }
  int64_t count(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    int64_t result = -1;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      result = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return result;
  }

 private:
  sqlite3* db_ = nullptr;
};

void fill(const std::string& file, int rows) {
  const int partitions = std::max(1, rows / 1000);
  vela::testing::fillPartitions(file, {"bench", "ns", "t", partitions, [&](int) { return rows / partitions; }});
}

struct Round {
  double answerMs, goneMs, rawMs;
};

Round measure(const std::string& server, const vela::testing::TemporaryDirectory& folder, int rows,
              int round) {
  Round result{};
  const std::string served = folder.file("served-" + std::to_string(round) + ".db");
  const std::string raw = folder.file("raw-" + std::to_string(round) + ".db");
  fill(served, rows);
  fill(raw, rows);
  {
    ServerProcess::Options options;
    options.executable = server;
    options.database = served;
    options.onTestStore = false;
    ServerProcess process(options);
    vela::testing::RawHttpClient client(process.port());
    client.setResponseDeadline(std::chrono::seconds(600));
    Database look(served);
    const Clock::time_point start = Clock::now();
    const std::string answer = client.send("DELETE", "/thirdtable/table/ns/t?owner=bench").body();
    result.answerMs = msSince(start);
    if (answer != R"({"code":10000,"data":null})") throw std::runtime_error("delete: " + answer);
    // Until the last step has deleted the table's own row.
    while (look.count("SELECT count(*) FROM tables") != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.goneMs = msSince(start);
  }
  Database db(raw);
  db.run("PRAGMA journal_mode = WAL");
  db.run("PRAGMA synchronous = FULL");
  db.run("PRAGMA foreign_keys = ON");
  const Clock::time_point start = Clock::now();
  db.run("BEGIN IMMEDIATE");
  db.run("DELETE FROM table_rows WHERE table_id = 1");
  db.run("DELETE FROM partition_sizes WHERE table_id = 1");
  db.run("DELETE FROM table_sizes WHERE table_id = 1");
  db.run("DELETE FROM tables WHERE id = 1");
  db.run("COMMIT");
  result.rawMs = msSince(start);
  std::remove(served.c_str());
  std::remove(raw.c_str());
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string server, report;
  int rows = 1000000, rounds = 3;
  try {
    vela::bench::readFlagPairs(argc, argv,
                               {
                                   {"--server", [&](const std::string& v) { server = v; }},
                                   {"--report", [&](const std::string& v) { report = v; }},
                                   {"--rows", [&](const std::string& v) { rows = std::stoi(v); }},
                                   {"--rounds", [&](const std::string& v) { rounds = std::stoi(v); }},
                               });
  } catch (const std::exception& error) {
    std::cerr << "vela-bench-delete: " << error.what() << "\n";
    server.clear();
  }
  if (server.empty() || report.empty()) {
    std::cerr << "usage: vela-bench-delete --server PATH --report FILE [--rows N] [--rounds N]\n";
    return 2;
  }
  vela::testing::TemporaryDirectory folder;
  std::vector<double> answers, gone, raw;
  for (int round = 0; round < rounds; ++round) {
    const Round r = measure(server, folder, rows, round);
    answers.push_back(r.answerMs);
    gone.push_back(r.goneMs);
    raw.push_back(r.rawMs);
    std::cerr << "round " << round << ": answered " << r.answerMs << " ms, gone " << r.goneMs
              << " ms, raw SQLite " << r.rawMs << " ms\n";
  }
  char line[512];
  std::snprintf(line, sizeof line, "| %d | %.1f | %.0f | %.0f | %.2f× |\n", rows, median(answers),
                median(gone), median(raw), median(gone) / median(raw));
  std::ofstream out(report);
  out << "\n## B14: deleting a table of " << rows << " rows (SQLite)\n\n"
      << "`vela-bench-delete` fills two stores alike (" << rows / std::max(1, rows / 1000)
      << " rows in each of " << std::max(1, rows / 1000)
      << " partitions), deletes the table of one through velatable-server and the same rows"
         " from the other with raw SQLite (the service's schema, WAL, `synchronous=FULL`, one"
         " transaction, a kept connection), the median of "
      << rounds
      << " rounds. The service answers once the table is out of every name (its name free"
         " again) and deletes the rows in steps of at most 20,000 rows or 4 MiB of fields, each"
         " a unit of its own among the other writes; \"gone\" is until the file holds nothing"
         " of the table. Raw SQLite does it in one statement that holds the writer throughout"
         " and that the service cannot run as a unit of a group (a sub-journal of that size"
         " fails in SQLite 3.40, see SqliteStorage.cpp).\n\n"
      << "| rows | answer ms | gone ms | raw SQLite ms | gone / raw |\n|---:|---:|---:|---:|---:|\n"
      << line;
  return 0;
}
