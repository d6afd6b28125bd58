// The libpq layer on a real PostgreSQL: bytes through binary parameters,
// SQLSTATEs, a connection that the server drops, and the retry of
// transactions that PostgreSQL rolled back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ServerProcess.h"
#include "ShellCommand.h"
#include "TestStore.h"
#include "storage/postgres/ConnectionPool.h"
#include "storage/postgres/Transaction.h"

namespace vela {
namespace server {
namespace pg {
namespace {

using testing::storeFor;

class ConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { uri_ = storeFor(":memory:"); }
  static std::string uri_;
};
std::string ConnectionTest::uri_;

PgError errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const PgError& error) {
    return error;
  }
  ADD_FAILURE() << "no PgError";
  return PgError("", "", false);
}

TEST_F(ConnectionTest, BytesAndArraysGoThroughUnchanged) {
  Connection connection(uri_);
  const std::string withNul("a\0b\xff", 4);
  Result echoed = connection.run("SELECT $1::bytea, $2::text, $3::bigint, $4::int",
                                 Params().bytea(withNul).text("grüße").int64(-(int64_t{1} << 62)).int32(-7));
  ASSERT_EQ(echoed.rows(), 1);
  EXPECT_EQ(echoed.string(0, 0), withNul);
  EXPECT_EQ(echoed.string(0, 1), "grüße");
  EXPECT_EQ(echoed.integer(0, 2), -(int64_t{1} << 62));
  EXPECT_EQ(echoed.integer(0, 3), -7);

  // SQL text never carries a value: quotes and semicolons are just bytes.
  const std::vector<std::string_view> keys = {"'; DROP TABLE x; --", withNul, ""};
  Result rows = connection.run(
      "SELECT k, f, b FROM unnest($1::bytea[], $2::text[], $3::bool[]) WITH ORDINALITY AS u (k, f, b, n) ORDER BY n",
      Params().byteaArray(keys).textArray({"x", "y", "z"}).boolArray({true, false, true}));
  ASSERT_EQ(rows.rows(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rows.bytes(i, 0), keys[i]) << i;
  EXPECT_EQ(rows.string(2, 1), "z");
  EXPECT_TRUE(rows.boolean(0, 2));
  EXPECT_FALSE(rows.boolean(1, 2));

  Result none = connection.run("SELECT $1::int IS NULL", Params().nullInt32());
  EXPECT_TRUE(none.boolean(0, 0));
  Result optional =
      connection.run("SELECT $1::int IS NULL, $2::int",
                     Params().int32(std::optional<int32_t>()).int32(std::optional<int32_t>(9)));
  EXPECT_TRUE(optional.boolean(0, 0));
  EXPECT_EQ(optional.integer(0, 1), 9);
}

TEST_F(ConnectionTest, FailuresCarryTheirSqlstate) {
  Connection connection(uri_);
  connection.execute("CREATE TABLE IF NOT EXISTS unique_names (name TEXT PRIMARY KEY)");
  connection.run("INSERT INTO unique_names VALUES ($1) ON CONFLICT DO NOTHING", Params().text("a"));
  const PgError duplicate = errorOf(
      [&] { connection.run("INSERT INTO unique_names VALUES ($1)", Params().text("a")); });
  EXPECT_EQ(duplicate.sqlstate(), "23505");
  EXPECT_TRUE(duplicate.uniqueViolation());
  EXPECT_FALSE(duplicate.connectionLost());
  EXPECT_EQ(errorOf([&] { connection.execute("SELEC 1"); }).sqlstate(), "42601");
  // The connection is still good after both.
  EXPECT_EQ(connection.run("SELECT 1").integer(0, 0), 1);
}

// Waits (bounded) until the server has ended the backend of pid.
void waitForBackendGone(Connection& admin, int64_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (admin.run("SELECT count(*) FROM pg_stat_activity WHERE pid = $1::int",
                   Params().int32(static_cast<int32_t>(pid)))
             .integer(0, 0) > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(ConnectionTest, DroppedConnectionIsFoundIdleOrFailsInFlightThenReconnects) {
  ConnectionPool pool(uri_, 1);
  StoreCounters counters;
  pool.reportTo(counters);
  EXPECT_EQ(counters.poolConnections.load(), 1);
  Connection admin(uri_);
  const auto terminate = [&](int64_t pid) {
    admin.run("SELECT pg_terminate_backend($1::int)", Params().int32(static_cast<int32_t>(pid)));
    waitForBackendGone(admin, pid);
  };
  int64_t pid;
  {
    ConnectionPool::Lease lease = pool.acquire();
    EXPECT_EQ(counters.poolInUse.load(), 1);
    pid = lease->run("SELECT pg_backend_pid()").integer(0, 0);
  }
  // Closed while idle in the pool (as by a restart of the database): found
  // and made anew before anything is sent on it.
  terminate(pid);
  {
    ConnectionPool::Lease lease = pool.acquire();
    EXPECT_EQ(counters.reconnects.load(), 1u);
    const int64_t fresh = lease->run("SELECT pg_backend_pid()").integer(0, 0);
    EXPECT_NE(fresh, pid);
    pid = fresh;
    // Closed while lent: the call in flight fails with the connection lost,
    // and a batch sent in a pipeline leaves no pipeline behind.
    terminate(pid);
    lease->deferBegin("BEGIN");
    lease->defer("SELECT 1", Params());
    const PgError lost = errorOf([&] { lease->commit(); });
    EXPECT_TRUE(lost.connectionLost()) << lost.what();
    EXPECT_TRUE(lease->broken());
  }
  EXPECT_EQ(counters.poolInUse.load(), 0);
  // Lent again, the connection is made anew.
  ConnectionPool::Lease lease = pool.acquire();
  EXPECT_NE(lease->run("SELECT pg_backend_pid()").integer(0, 0), pid);
  lease->execute("SELECT 1");
  EXPECT_EQ(counters.reconnects.load(), 2u);
  EXPECT_EQ(counters.failedReconnects.load(), 0u);
}

TEST_F(ConnectionTest, UnreachableServerFailsWithoutThePassword) {
  const PgError error = errorOf(
      [] { Connection("postgresql://app:topsecret@%2Fnonexistent-dir:5432/vela"); });
  EXPECT_TRUE(error.connectionLost());
  EXPECT_EQ(std::string(error.what()).find("topsecret"), std::string::npos) << error.what();
  EXPECT_NE(std::string(error.what()).find("app:***@"), std::string::npos) << error.what();
}

// An instance started while no server takes writes says why, with the URI
// masked, and keeps trying; with several hosts it takes the one that serves.
TEST_F(ConnectionTest, StartWaitsForAServerAndTakesTheOneOfSeveralThatServes) {
  const std::string nowhere = "postgresql://app:topsecret@%2Fnonexistent-dir:5432/vela";
  const std::string output = testing::runCommand("timeout 5 " +
                                                 testing::ServerProcess::defaultExecutable() +
                                                 " --db '" + nowhere + "' --listen 127.0.0.1:0")
                                 .output;
  const std::string attempt =
      "velatable-server: cannot connect to postgresql://app:***@%2Fnonexistent-dir:5432/vela";
  const std::size_t first = output.find(attempt);
  ASSERT_NE(first, std::string::npos) << output;
  EXPECT_NE(output.find(attempt, first + 1), std::string::npos) << "tried once only:\n" << output;
  EXPECT_NE(output.find("; trying again in 2 s"), std::string::npos) << output;
  EXPECT_EQ(output.find("topsecret"), std::string::npos) << output;
  EXPECT_EQ(output.find("listening on"), std::string::npos) << output;

  // The dead host first: the instance goes on to the live one.
  std::string several = uri_;
  several.insert(several.find('@') + 1, "%2Fnonexistent-dir:5432,");
  testing::ServerProcess::Options options;
  options.database = several + (several.find('?') == std::string::npos ? "?" : "&") +
                     "target_session_attrs=read-write";
  testing::ServerProcess server(options);
  EXPECT_TRUE(server.running());
}

TEST_F(ConnectionTest, RetryableFailuresRunTheWorkAgainUpToTheBound) {
  ConnectionPool pool(uri_, 1);
  StoreCounters counters;
  pool.reportTo(counters);
  int attempts = 0;
  const PgError error = errorOf([&] {
    transact(pool, Access::ReadWrite, [&](Connection& connection) {
      ++attempts;
      connection.execute("DO $$ BEGIN RAISE EXCEPTION 'collided' USING ERRCODE = '40001'; END $$");
    });
  });
  EXPECT_EQ(error.sqlstate(), "40001");
  EXPECT_EQ(attempts, kAttempts);
  // Each run after the first is a retry; none committed.
  EXPECT_EQ(counters.retries[StoreCounters::kSerializationFailure].load(), kAttempts - 1u);
  EXPECT_EQ(counters.commitDurations.read(0).count, 0u);

  attempts = 0;
  errorOf([&] {
    transact(pool, Access::ReadWrite, [&](Connection& connection) {
      ++attempts;
      connection.execute("SELEC 1");
    });
  });
  EXPECT_EQ(attempts, 1) << "only serialization failures and deadlocks are retried";
  EXPECT_EQ(counters.retries[StoreCounters::kSerializationFailure].load(), kAttempts - 1u);
}

// Two transactions that lock two rows in opposite order: PostgreSQL breaks
// the deadlock by failing one (40P01), which runs again and succeeds; both
// increments land exactly once.
TEST_F(ConnectionTest, DeadlockVictimIsRunAgainAndNothingIsAppliedTwice) {
  const std::string uri = uri_ + "?options=-c%20deadlock_timeout%3D20ms";
  ConnectionPool pool(uri, 2);
  StoreCounters counters;
  pool.reportTo(counters);
  {
    Connection setup(uri);
    setup.execute(
        "DROP TABLE IF EXISTS counters; CREATE TABLE counters (id INT PRIMARY KEY, n INT); "
        "INSERT INTO counters VALUES (1, 0), (2, 0)");
  }
  std::atomic<int> locked{0};
  std::atomic<int> attempts{0};
  auto worker = [&](int first, int second) {
    transact(pool, Access::ReadWrite, [&](Connection& connection) {
      const bool firstAttempt = attempts++ < 2;
      connection.run("UPDATE counters SET n = n + 1 WHERE id = $1", Params().int32(first));
      if (firstAttempt) {
        ++locked;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (locked < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      }
      connection.run("UPDATE counters SET n = n + 1 WHERE id = $1", Params().int32(second));
    });
  };
  std::thread a(worker, 1, 2), b(worker, 2, 1);
  a.join();
  b.join();
  EXPECT_EQ(attempts.load(), 3) << "one victim, run once more";
  EXPECT_EQ(counters.retries[StoreCounters::kDeadlock].load(), 1u);
  EXPECT_EQ(counters.unitsPerCommit.read(0).count, 2u);
  Connection check(uri);
  Result counts = check.run("SELECT n FROM counters ORDER BY id");
  EXPECT_EQ(counts.integer(0, 0), 2);
  EXPECT_EQ(counts.integer(1, 0), 2);
}

}  // namespace
}  // namespace pg
}  // namespace server
}  // namespace vela
