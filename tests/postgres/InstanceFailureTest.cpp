// Failures under several instances: one instance killed with SIGKILL in the
// middle of its batches while the others keep writing, and the database
// itself restarted under two serving instances.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

#include "Instances.h"
#include "TestStore.h"
#include "storage/postgres/Connection.h"

namespace vela {
namespace testing {
namespace {

using namespace std::chrono_literals;
constexpr int kOk = 10000;
constexpr int kRowsPerBatch = 100;

std::string batchRows(int batch) {
  std::string rows;
  for (int r = 0; r < kRowsPerBatch; ++r) {
    rows += (r ? "," : "") + rowJson("b" + std::to_string(batch), "r" + std::to_string(r), batch);
  }
  return rows;
}

// Rows per partition of the table "t" in namespace ns, read from the
// database directly.
std::map<std::string, int64_t> rowsPerPartition(const std::string& uri, const std::string& ns) {
  server::pg::Connection connection(uri);
  server::pg::Result counts = connection.run(
      "SELECT r.partition_key, count(*) FROM table_rows r JOIN tables t ON t.id = r.table_id "
      "WHERE t.namespace = $1 AND t.name = 't' GROUP BY r.partition_key",
      server::pg::Params().bytea(ns));
  std::map<std::string, int64_t> rows;
  for (int row = 0; row < counts.rows(); ++row) rows[counts.string(row, 0)] = counts.integer(row, 1);
  return rows;
}

struct Sent {
  int batch;
  bool confirmed;
};

// Checks every batch sent: whole or absent, and whole when confirmed.
void expectWholeBatches(const std::map<std::string, int64_t>& rows,
                        const std::vector<std::vector<Sent>>& sent, int& confirmed) {
  for (const std::vector<Sent>& batches : sent) {
    for (const Sent& batch : batches) {
      const auto found = rows.find("b" + std::to_string(batch.batch));
      const int64_t count = found == rows.end() ? 0 : found->second;
      EXPECT_TRUE(count == 0 || count == kRowsPerBatch)
          << "batch " << batch.batch << " holds " << count << " rows";
      if (batch.confirmed) {
        ++confirmed;
        EXPECT_EQ(count, kRowsPerBatch) << "confirmed batch " << batch.batch;
      }
    }
  }
}

TEST(InstanceFailureTest, KillNineOfOneInstanceLeavesNoBatchHalfWritten) {
  constexpr int kTrials = 8;
  Instances instances(storeFor(":memory:"), 3);
  ProtocolClient setup(instances.server(1).port(), "owner-a");
  ASSERT_EQ(setup.createNamespace("killed").code, kOk);
  ASSERT_EQ(setup.createTable("killed", "t").code, kOk);
  std::mt19937 random(std::random_device{}());
  std::atomic<int> nextBatch{0};
  int confirmed = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::vector<std::vector<Sent>> sent(3);
    std::atomic<bool> victimGone{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
      writers.emplace_back([&, w] {
        ProtocolClient mine(instances.server(w).port(), "owner-a");
        // The survivors write on until the victim is gone and a little after.
        for (int n = 0; n < 200; ++n) {
          const int id = nextBatch++;
          const bool ok = mine.addRows("killed", "t", batchRows(id)).code == kOk;
          sent[w].push_back({id, ok});
          if (w == 0 && !ok) return;
          if (w != 0 && victimGone && n > 2) return;
        }
      });
    }
    // The moment of the kill is what the trial varies, not a wait for an event.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    instances.server(0).kill();
    victimGone = true;
    for (std::thread& writer : writers) writer.join();
    expectWholeBatches(rowsPerPartition(instances.database(), "killed"), sent, confirmed);
    instances.restart(0);
  }
  std::printf("[ kill -9  ] %d trials, %d batches sent, %d confirmed\n", kTrials,
              nextBatch.load(), confirmed);
  EXPECT_GT(confirmed, 0);
}

// The database goes away (an immediate shutdown, as a crash) and comes back
// while two instances serve: every answer in between is an answer (the
// service error, or success), the instances serve again on their own, and
// no batch is half there.
TEST(InstanceFailureTest, DatabaseRestartGivesServiceErrorsThenRecovery) {
  // A database of this test's own: restarting the shared one would fail the
  // other tests running beside it.
  const std::string script = VELA_SCRIPTS_DIR "/pg";
  char state[] = "/tmp/vela-pg-restart.XXXXXX";
  ASSERT_NE(mkdtemp(state), nullptr);
  std::string uri;
  {
    FILE* started = popen((script + " start " + state).c_str(), "r");
    ASSERT_NE(started, nullptr);
    char line[512] = {};
    if (fgets(line, sizeof line, started)) uri = line;
    ASSERT_EQ(pclose(started), 0);
    while (!uri.empty() && uri.back() == '\n') uri.pop_back();
  }
  struct StopDatabase {
    std::string command;
    ~StopDatabase() { std::system(command.c_str()); }
  } stopDatabase{script + " stop " + state + " && rm -rf " + state};

  Instances instances(uri, 2);
  ProtocolClient setup(instances.server(0).port(), "owner-a");
  ASSERT_EQ(setup.createNamespace("restarted").code, kOk);
  ASSERT_EQ(setup.createTable("restarted", "t").code, kOk);

  std::atomic<bool> restarted{false};
  std::atomic<int> unexpected{0}, failed{0}, succeeded{0};
  std::vector<std::vector<Sent>> sent(2);
  std::vector<std::thread> writers;
  std::atomic<int> nextBatch{0};
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      ProtocolClient mine(instances.server(w).port(), "owner-a");
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      // Until the database is back and this instance has written again.
      for (int okAfter = 0; okAfter < 3 && std::chrono::steady_clock::now() < deadline;) {
        const int id = nextBatch++;
        const Reply reply = mine.addRows("restarted", "t", batchRows(id));
        sent[w].push_back({id, reply.code == kOk});
        if (reply.code == kOk) {
          ++succeeded;
          if (restarted) ++okAfter;
        } else if (reply.status == 500 && reply.code == 10012) {
          ++failed;
        } else {
          ++unexpected;
        }
      }
    });
  }
  // Some batches through first, from both instances' connections.
  const auto serving = std::chrono::steady_clock::now() + 10s;
  while (succeeded < 6 && std::chrono::steady_clock::now() < serving) std::this_thread::yield();
  ASSERT_EQ(std::system((script + " restart " + state).c_str()), 0);
  restarted = true;
  for (std::thread& writer : writers) writer.join();

  EXPECT_EQ(unexpected.load(), 0) << "answers other than success or the service error";
  int confirmed = 0;
  expectWholeBatches(rowsPerPartition(uri, "restarted"), sent, confirmed);
  for (int w = 0; w < 2; ++w) {
    int okAtEnd = 0;
    for (auto it = sent[w].rbegin(); it != sent[w].rend() && it->confirmed; ++it) ++okAtEnd;
    EXPECT_GE(okAtEnd, 3) << "instance " << w << " did not recover";
  }
  std::printf("[ restart  ] %d batches confirmed, %d answered with the service error\n",
              confirmed, failed.load());
}

}  // namespace
}  // namespace testing
}  // namespace vela
