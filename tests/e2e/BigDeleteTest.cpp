// A table of a million rows deletes, on both backends: the answer comes at
// once, the table is gone from every name in that moment (its name free for
// a new table), and on SQLite its rows go in bounded steps after, which a
// crash does not stop: the next start goes on with them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>

#include "PartitionFill.h"
#include "RawHttpClient.h"
#include "ServerProcess.h"
#include "TemporaryDirectory.h"
#include "TestStore.h"

namespace vela {
namespace testing {
namespace {

constexpr char kOk[] = R"({"code":10000,"data":null})";

std::string send(const ServerProcess& server, const std::string& method, const std::string& target,
                 const std::string& body = "null") {
  RawHttpClient client(server.port());
  client.setResponseDeadline(std::chrono::seconds(60));
  return client.send(method, target, body).body();
}

std::string countOf(const ServerProcess& server, const std::string& table) {
  return send(server, "POST", "/thirdtable/tools/table/big/" + table + "/count",
              R"({"owner":"alice"})");
}

// Rows in the file of every table, deleted or not (SQLite only).
int64_t storedRows(const std::string& file) {
  sqlite3* db = nullptr;
  int64_t rows = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM table_rows) + "
                               "(SELECT count(*) FROM partition_sizes) + (SELECT count(*) FROM tables)",
                           -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      rows = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return rows;
}

TEST(BigDeleteTest, AMillionRowTableDeletesAtOnceAndACrashDoesNotStopItsRowsGoing) {
  TemporaryDirectory folder;
  const std::string file = folder.file("big.db");
  fillPartitions(storeFor(file), {"alice", "big", "t", 1000, [](int) { return 1000; }});
  fillPartitions(storeFor(file), {"alice", "big", "keep", 3, {}});
  ServerProcess::Options options;
  options.database = file;
  auto server = std::make_unique<ServerProcess>(options);
  ASSERT_EQ(countOf(*server, "t"), R"({"code":10000,"data":{"rows":1000000}})");

  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(send(*server, "DELETE", "/thirdtable/table/big/t?owner=alice"), kOk);
  const auto answered = std::chrono::steady_clock::now() - began;
  ::testing::Test::RecordProperty(
      "deleteAnsweredMs",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(answered).count()));
  // Gone in that moment, and its name free for a new, empty table.
  EXPECT_EQ(send(*server, "GET", "/thirdtable/namespace/big/table/t"),
            R"({"code":10000,"data":false})");
  EXPECT_EQ(send(*server, "GET", "/thirdtable/namespace/big/tables?owner=alice"),
            R"({"code":10000,"data":["keep"]})");
  ASSERT_EQ(send(*server, "POST", "/thirdtable/table/big/t?owner=alice"), kOk);
  EXPECT_EQ(countOf(*server, "t"), R"({"code":10000,"data":{"rows":0}})");

  // A crash right after the answer: the next start finds the table still
  // gone, the new one and the other table as they were, and the rows of the
  // deleted one go (the 3 kept rows, their 3 partitions and the 2 tables stay).
  server->kill();
  server = std::make_unique<ServerProcess>(options);
  EXPECT_EQ(countOf(*server, "t"), R"({"code":10000,"data":{"rows":0}})");
  EXPECT_EQ(countOf(*server, "keep"), R"({"code":10000,"data":{"rows":3}})");
  EXPECT_EQ(send(*server, "GET", "/thirdtable/tools/table/big/t/partitions?owner=alice"),
            R"({"code":10000,"data":{"partitions":[]}})");
  // What a dropped table leaves in the store is the engine's own (RADOS:
  // objects no answer reads, docs/decisions/0023); SQLite's file is looked at.
  if (onPostgres() || onRados()) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (storedRows(file) != 3 + 3 + 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // between looks, not a wait for time
  }
  EXPECT_EQ(storedRows(file), 3 + 3 + 2);
  EXPECT_EQ(countOf(*server, "keep"), R"({"code":10000,"data":{"rows":3}})");
}

}  // namespace
}  // namespace testing
}  // namespace vela
