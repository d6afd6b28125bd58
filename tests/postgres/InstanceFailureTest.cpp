// Failures under several instances: one instance killed with SIGKILL in the
// middle of its batches while the others keep writing, and the database
// itself restarted under two serving instances.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

#include "Instances.h"
#include "RawHttpClient.h"
#include "TestStore.h"
#include "WireCodes.h"
#include "storage/postgres/Connection.h"

namespace vela {
namespace testing {
namespace {

using namespace std::chrono_literals;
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

// A database of a test's own (scripts/pg): restarting the shared one would
// fail the other tests running beside it. Stopped and removed at the end.
class OwnDatabase {
 public:
  OwnDatabase() {
    char state[] = "/tmp/vela-pg-restart.XXXXXX";
    if (mkdtemp(state) == nullptr) throw std::runtime_error("mkdtemp failed");
    state_ = state;
    FILE* started = popen((script_ + " start " + state_).c_str(), "r");
    if (started == nullptr) throw std::runtime_error("scripts/pg start failed");
    char line[512] = {};
    if (fgets(line, sizeof line, started)) uri_ = line;
    if (pclose(started) != 0) throw std::runtime_error("scripts/pg start failed");
    while (!uri_.empty() && uri_.back() == '\n') uri_.pop_back();
  }
  ~OwnDatabase() { std::system((script_ + " stop " + state_ + " && rm -rf " + state_).c_str()); }

  const std::string& uri() const { return uri_; }
  // scripts/pg restart, down or up; true when it succeeded.
  bool run(const std::string& command) {
    return std::system((script_ + " " + command + " " + state_).c_str()) == 0;
  }

 private:
  const std::string script_ = VELA_SCRIPTS_DIR "/pg";
  std::string state_;
  std::string uri_;
};

// The database goes away (an immediate shutdown, as a crash) and comes back
// while two instances serve: every answer in between is an answer (success,
// "unavailable" while the database is away, or the service error for a write
// whose commit was cut off), the instances serve again on their own, and no
// batch is half there.
TEST(InstanceFailureTest, DatabaseRestartGivesServiceErrorsThenRecovery) {
  OwnDatabase database;
  const std::string uri = database.uri();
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
        } else if ((reply.status == 500 && reply.code == 10012) ||
                   (reply.status == 503 && reply.code == 10016)) {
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
  ASSERT_TRUE(database.run("restart"));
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

// One request by hand, for its headers.
RawResponse request(uint16_t port, const std::string& method, const std::string& target,
                    const std::string& body) {
  RawHttpClient client(port);
  return client.send(method, target, body, false);
}

// After a restart of the database, the first requests succeed: the pooled
// connections the restart closed are found and made again before a request
// meets them. While it is down, every request is answered 503, "unavailable"
// (10016), with Retry-After, and nothing is half applied.
TEST(InstanceFailureTest, NoRequestFailsOnceTheDatabaseIsBack) {
  OwnDatabase database;
  Instances instances(database.uri(), 1);
  const uint16_t port = instances.server(0).port();
  ProtocolClient setup(port, "owner-a");
  ASSERT_EQ(setup.createNamespace("back").code, kOk);
  ASSERT_EQ(setup.createTable("back", "t").code, kOk);
  const std::string read = "/thirdtable/table/back/t/rowkeys";
  const std::string readBody = R"({"owner":"owner-a","partition":"b0","rowKeys":["r0"]})";

  // Every pooled connection in use, so that the restart leaves each stale:
  // eight clients reading and writing at once.
  const auto busy = [&](int round, std::atomic<int>& failures) {
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
      clients.emplace_back([&, c] {
        ProtocolClient mine(port, "owner-a");
        for (int n = 0; n < 4; ++n) {
          const int batch = round * 1000 + c * 10 + n;
          const Reply wrote = mine.addRows("back", "t", batchRows(batch));
          const Reply got = mine.getRow("back", "t", "b" + std::to_string(batch), "r0");
          if (wrote.code != kOk || got.code != kOk || got.body.find("\"r0\"") == std::string::npos) {
            ++failures;
            std::printf("failed after the restart: %u %d %s / %u %d\n", wrote.status, wrote.code,
                        wrote.body.c_str(), got.status, got.code);
          }
        }
      });
    }
    for (std::thread& client : clients) client.join();
  };
  for (int restart = 0; restart < 3; ++restart) {
    SCOPED_TRACE("restart " + std::to_string(restart));
    std::atomic<int> before{0}, after{0};
    busy(2 * restart, before);
    ASSERT_EQ(before.load(), 0);
    ASSERT_TRUE(database.run("restart"));
    busy(2 * restart + 1, after);
    EXPECT_EQ(after.load(), 0) << "requests failed right after the database came back";
  }

  // Down: reads and writes are answered "unavailable", with Retry-After.
  ASSERT_TRUE(database.run("down"));
  const struct {
    const char* method;
    std::string target;
    std::string body;
  } away[] = {
      {"POST", read, readBody},
      {"POST", "/thirdtable/table/back/t/row/batch",
       R"({"owner":"owner-a","rows":[)" + rowJson("down", "r", 1) + "]}"},
      {"POST", "/thirdtable/table/back/t2?owner=owner-a", ""},
      {"GET", "/thirdtable/namespace/back/tables?owner=owner-a", ""},
  };
  for (const auto& c : away) {
    const RawResponse answer = request(port, c.method, c.target, c.body);
    EXPECT_EQ(answer.result_int(), 503u) << c.target << ": " << answer.body();
    EXPECT_NE(answer.body().find("\"code\":10016"), std::string::npos) << answer.body();
    EXPECT_NE(answer.body().find("the database is unavailable"), std::string::npos) << answer.body();
    EXPECT_EQ(answer[boost::beast::http::field::retry_after], "1") << c.target;
  }
  ASSERT_TRUE(database.run("up"));
  std::atomic<int> recovered{0};
  busy(100, recovered);
  EXPECT_EQ(recovered.load(), 0) << "requests failed after the database was down and came back";
  EXPECT_EQ(request(port, "GET", "/thirdtable/namespace/back/tables?owner=owner-a", "").body(),
            R"({"code":10000,"data":["t"]})");
  EXPECT_EQ(rowsPerPartition(database.uri(), "back").count("down"), 0u);
}

}  // namespace
}  // namespace testing
}  // namespace vela
