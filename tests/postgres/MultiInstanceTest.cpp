// Three instances on one PostgreSQL database, as behind a load balancer:
// conditional updates raced over all of them, creates of one name from all
// of them at once, owners, and pages read on one instance after another
// instance wrote.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Instances.h"
#include "TestStore.h"
#include "WireCodes.h"
#include "storage/postgres/Connection.h"

namespace vela {
namespace testing {
namespace {

constexpr int kInstances = 3;

// Lets every thread of a round start together; fails the wait after a bound.
class Barrier {
 public:
  explicit Barrier(int parties) : parties_(parties) {}
  bool arriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    const int generation = generation_;
    if (++arrived_ == parties_) {
      arrived_ = 0;
      ++generation_;
      changed_.notify_all();
      return true;
    }
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return generation_ != generation; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int parties_;
  int arrived_ = 0;
  int generation_ = 0;
};

class MultiInstanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    instances_ = std::make_unique<Instances>(storeFor(":memory:"), kInstances);
  }
  static void TearDownTestSuite() { instances_.reset(); }

  static ProtocolClient client(int instance, const std::string& owner = "owner-a") {
    return ProtocolClient(instances_->server(instance % kInstances).port(), owner);
  }

  static std::unique_ptr<Instances> instances_;
};
std::unique_ptr<Instances> MultiInstanceTest::instances_;

// Each round, 16 threads spread over the instances read the row, then all
// send an update with the tag they read: exactly one wins, the others are
// told "entity tag mismatch", and every thread's next read sees the winner's
// value, whichever instance it asks.
TEST_F(MultiInstanceTest, ConditionalUpdatesHaveExactlyOneWinnerPerRound) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 120;
  ProtocolClient setup = client(0);
  ASSERT_EQ(setup.createNamespace("race").code, kOk);
  ASSERT_EQ(setup.createTable("race", "t").code, kOk);
  ASSERT_EQ(setup.addRows("race", "t", rowJson("p", "hot", 0)).code, kOk);

  Barrier barrier(kThreads);
  std::vector<std::atomic<int>> winners(kRounds);
  std::atomic<int> stale{0}, otherCodes{0}, waitsFailed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ProtocolClient mine = client(t);
      for (int round = 0; round < kRounds; ++round) {
        const Reply read = mine.getRow("race", "t", "p", "hot");
        const std::string expected = "\"n\":" + std::to_string(round) + "}";
        if (read.code != kOk || read.body.find(expected) == std::string::npos) ++stale;
        if (!barrier.arriveAndWait()) ++waitsFailed;
        const Reply update = mine.updateRows(
            "race", "t", rowJson("p", "hot", round + 1, firstString(read.body, "etag")));
        if (update.code == kOk) {
          ++winners[round];
        } else if (update.code != 10009) {
          ++otherCodes;
        }
        if (!barrier.arriveAndWait()) ++waitsFailed;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(waitsFailed.load(), 0);
  for (int round = 0; round < kRounds; ++round) {
    EXPECT_EQ(winners[round].load(), 1) << "round " << round;
  }
  EXPECT_EQ(stale.load(), 0) << "reads that missed the last round's winner";
  EXPECT_EQ(otherCodes.load(), 0);
  const Reply last = setup.getRow("race", "t", "p", "hot");
  EXPECT_NE(last.body.find("\"n\":" + std::to_string(kRounds) + "}"), std::string::npos)
      << last.body;
}

// Threads on all instances create one namespace, then one table in it, at
// the same moment: one success each time, and every other answer "exists".
TEST_F(MultiInstanceTest, CreatesOfOneNameFromAllInstancesHaveOneWinner) {
  constexpr int kThreads = 9;
  constexpr int kRounds = 15;
  Barrier barrier(kThreads);
  std::vector<std::array<std::atomic<int>, 2>> created(kRounds);
  std::vector<std::array<std::atomic<int>, 2>> exists(kRounds);
  std::atomic<int> waitsFailed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ProtocolClient mine = client(t);
      for (int round = 0; round < kRounds; ++round) {
        const std::string ns = "made-" + std::to_string(round);
        if (!barrier.arriveAndWait()) ++waitsFailed;
        const int nsCode = mine.createNamespace(ns).code;
        if (nsCode == kOk) ++created[round][0];
        if (nsCode == 10003) ++exists[round][0];
        if (!barrier.arriveAndWait()) ++waitsFailed;
        const int tableCode = mine.createTable(ns, "t").code;
        if (tableCode == kOk) ++created[round][1];
        if (tableCode == 10005) ++exists[round][1];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(waitsFailed.load(), 0);
  for (int round = 0; round < kRounds; ++round) {
    for (int kind : {0, 1}) {
      SCOPED_TRACE(std::string(kind == 0 ? "namespace" : "table") + ", round " +
                   std::to_string(round));
      EXPECT_EQ(created[round][kind].load(), 1);
      EXPECT_EQ(exists[round][kind].load(), kThreads - 1);
    }
  }
}

// What owner-a made through one instance, owner-b can neither see nor
// change through any: every instance answers "forbidden" alike.
TEST_F(MultiInstanceTest, OwnersAreIsolatedWhicheverInstanceAnswers) {
  ProtocolClient a = client(0);
  ASSERT_EQ(a.createNamespace("owned").code, kOk);
  ASSERT_EQ(client(1).createTable("owned", "t").code, kOk);
  ASSERT_EQ(client(2).addRows("owned", "t", rowJson("p", "r", 1)).code, kOk);
  for (int i = 0; i < kInstances; ++i) {
    SCOPED_TRACE("instance " + std::to_string(i));
    ProtocolClient b = client(i, "owner-b");
    const struct {
      const char* what;
      Reply reply;
    } cases[] = {
        {"listTables", b.listTables("owned")},
        {"createTable", b.createTable("owned", "u")},
        {"addRows", b.addRows("owned", "t", rowJson("p", "r2", 1))},
        {"updateRows", b.updateRows("owned", "t", rowJson("p", "r", 2, "*"))},
        {"getRow", b.getRow("owned", "t", "p", "r")},
        {"scan", b.scan("owned", "t", "p", 0, 10)},
        {"deleteTable", b.deleteTable("owned", "t")},
        {"deleteNamespace", b.deleteNamespace("owned")},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(c.reply.code, 10006) << c.what << ": " << c.reply.body;
      EXPECT_EQ(c.reply.body.find("\"r\""), std::string::npos) << c.what << " leaked a row";
    }
    EXPECT_NE(b.existNamespace("owned").body.find("true"), std::string::npos);
    // And owner-a is still served everywhere, with the row as written.
    const Reply mine = client(i).getRow("owned", "t", "p", "r");
    EXPECT_EQ(mine.code, kOk);
    EXPECT_NE(mine.body.find("\"n\":1}"), std::string::npos) << mine.body;
  }
}

// Page 1 read right after page 0 may start where page 0 ended, from what
// one instance remembers; a row that another instance wrote in between must
// show up exactly as counting from the start gives.
TEST_F(MultiInstanceTest, PagesAreExactAfterAnotherInstanceWrites) {
  ProtocolClient reader = client(0);
  ProtocolClient writer = client(1);
  ASSERT_EQ(reader.createNamespace("paged").code, kOk);
  ASSERT_EQ(reader.createTable("paged", "t").code, kOk);
  std::string rows;
  for (int i = 10; i < 30; i += 2) rows += (rows.empty() ? "" : ",") + rowJson("p", "k" + std::to_string(i), i);
  ASSERT_EQ(writer.addRows("paged", "t", rows).code, kOk);
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_EQ(rowKeys(reader.scan("paged", "t", "p", 0, 4).body).size(), 4u);
    // A key that sorts before every other shifts every later page by one row.
    ASSERT_EQ(writer.addRows("paged", "t", rowJson("p", "k0" + std::to_string(step), 0)).code, kOk);
    const std::vector<std::string> all = rowKeys(client(2).scan("paged", "t", "p", 0, 100).body);
    ASSERT_GE(all.size(), 8u);
    const std::vector<std::string> expected(all.begin() + 4, all.begin() + 8);
    EXPECT_EQ(rowKeys(reader.scan("paged", "t", "p", 1, 4).body), expected);
  }
}

// Deletes racing writes on other instances: a table deleted while batches
// stream into it, a namespace deleted while a table is being made in it.
// Whatever wins, nothing is left behind without its table or namespace.
TEST_F(MultiInstanceTest, DeletesRacingWritesLeaveNothingOrphaned) {
  constexpr int kRounds = 12;
  ProtocolClient admin = client(0);
  int deletedTables = 0, deletedNamespaces = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string ns = "doomed-" + std::to_string(round);
    ASSERT_EQ(admin.createNamespace(ns).code, kOk);
    ASSERT_EQ(admin.createTable(ns, "t").code, kOk);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 1; w <= 2; ++w) {
      writers.emplace_back([&, w] {
        ProtocolClient mine = client(w);
        for (int b = 0; b < 100 && !stop; ++b) {
          std::string rows;
          for (int r = 0; r < 50; ++r) {
            rows += (r ? "," : "") + rowJson("p" + std::to_string(w), std::to_string(b) + "-" + std::to_string(r), r);
          }
          mine.addRows(ns, "t", rows);
        }
      });
    }
    // Makes a second table while the namespace goes.
    std::thread maker([&] { client(2).createTable(ns, "late"); });
    if (admin.deleteTable(ns, "t").code == kOk) ++deletedTables;
    stop = true;
    for (std::thread& writer : writers) writer.join();
    maker.join();
    admin.deleteTable(ns, "late");
    if (admin.deleteNamespace(ns).code == kOk) ++deletedNamespaces;
  }
  server::pg::Connection check(instances_->database());
  server::pg::Result orphans = check.run(
      "SELECT (SELECT count(*) FROM table_rows r WHERE NOT EXISTS "
      "(SELECT 1 FROM tables t WHERE t.id = r.table_id)), (SELECT count(*) FROM tables t WHERE "
      "NOT EXISTS (SELECT 1 FROM namespaces n WHERE n.name = t.namespace))");
  EXPECT_EQ(orphans.integer(0, 0), 0) << "rows without their table";
  EXPECT_EQ(orphans.integer(0, 1), 0) << "tables without their namespace";
  EXPECT_EQ(deletedTables, kRounds);
  EXPECT_EQ(deletedNamespaces, kRounds);
}

// 16 writers of one table, spread over the instances (so they hold
// different slots of its counter): every batch lands; a page position that
// one instance remembered is not used once any of them wrote; and a delete
// of the table while they stream into it leaves none of their rows behind.
TEST_F(MultiInstanceTest, SixteenWritersOfOneTableKeepPagesExactAndDeletesOrdered) {
  constexpr int kWriters = 16;
  ProtocolClient reader = client(0);
  ASSERT_EQ(reader.createNamespace("hot").code, kOk);
  ASSERT_EQ(reader.createTable("hot", "t").code, kOk);
  std::string seed;
  for (int i = 0; i < 20; ++i) seed += (i ? "," : "") + rowJson("p", "m" + std::to_string(10 + i), i);
  ASSERT_EQ(reader.addRows("hot", "t", seed).code, kOk);
  auto batchOf = [](int writer, int batch, const std::string& partition, const std::string& prefix) {
    std::string rows;
    for (int r = 0; r < 20; ++r) {
      rows += (r ? "," : "") + rowJson(partition, prefix + std::to_string(writer) + "-" +
                                                      std::to_string(batch) + "-" + std::to_string(r), r);
    }
    return rows;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(rowKeys(reader.scan("hot", "t", "p", 0, 5).body).size(), 5u);
    // Every writer puts keys before all others at once ("Z…" before "m…",
    // then "Y…" before "Z…"), so every later row moves.
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    Barrier start(kWriters);
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        ProtocolClient mine = client(w);
        start.arriveAndWait();
        if (mine.addRows("hot", "t", batchOf(w, round, "p", std::string(1, 'Z' - round))).code != kOk)
          ++failed;
      });
    }
    for (std::thread& writer : writers) writer.join();
    ASSERT_EQ(failed, 0);
    const std::vector<std::string> all = rowKeys(client(1).scan("hot", "t", "p", 0, 1000).body);
    ASSERT_EQ(all.size(), 20u + 20u * kWriters * (round + 1));
    const std::vector<std::string> expected(all.begin() + 5, all.begin() + 10);
    EXPECT_EQ(rowKeys(reader.scan("hot", "t", "p", 1, 5).body), expected);
  }
  {
    // One write whose count lands in the last slot: the others are held.
    ASSERT_EQ(rowKeys(reader.scan("hot", "t", "p", 0, 5).body).size(), 5u);
    server::pg::Connection holder(instances_->database());
    holder.execute("BEGIN");
    holder.execute(
        "SELECT 1 FROM table_changes WHERE slot < 15 AND table_id = (SELECT id FROM tables WHERE "
        "namespace = 'hot'::bytea) FOR UPDATE");
    ASSERT_EQ(client(1).addRows("hot", "t", batchOf(0, 99, "p", "A")).code, kOk);
    holder.execute("ROLLBACK");
    const std::vector<std::string> all = rowKeys(client(1).scan("hot", "t", "p", 0, 1000).body);
    const std::vector<std::string> expected(all.begin() + 5, all.begin() + 10);
    EXPECT_EQ(rowKeys(reader.scan("hot", "t", "p", 1, 5).body), expected) << "a write in slot 15";
  }
  // The delete, while all 16 stream batches into the table.
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      ProtocolClient mine = client(w);
      for (int b = 0; b < 200 && !stop; ++b) mine.addRows("hot", "t", batchOf(w, b, "q", "z"));
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(client(2).deleteTable("hot", "t").code, kOk);
  stop = true;
  for (std::thread& writer : writers) writer.join();
  server::pg::Connection check(instances_->database());
  EXPECT_EQ(check.run("SELECT count(*) FROM table_rows r WHERE NOT EXISTS "
                      "(SELECT 1 FROM tables t WHERE t.id = r.table_id)")
                .integer(0, 0),
            0)
      << "rows without their table";
}

}  // namespace
}  // namespace testing
}  // namespace vela
