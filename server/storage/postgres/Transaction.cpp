#include "storage/postgres/Transaction.h"

#include <chrono>
#include <random>
#include <thread>

namespace vela {
namespace server {
namespace pg {
namespace {

const char* beginFor(Access access) {
  return access == Access::ReadOnlySnapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"
                                            : "BEGIN";
}

void rollbackQuietly(Connection& connection) {
  connection.discardDeferred();
  if (connection.broken()) return;
  try {
    connection.execute("ROLLBACK");
  } catch (...) {
  }
}

// Spreads the transactions that collided apart: a random wait that grows
// with each attempt (about 1, 2, 4, 8, 16 ms).
void backOff(int attempt) {
  thread_local std::minstd_rand random(std::random_device{}());
  const int ceiling = 1000 << attempt;
  std::this_thread::sleep_for(std::chrono::microseconds(ceiling / 2 + random() % ceiling));
}

}  // namespace

void transact(ConnectionPool& pool, Access access, const std::function<void(Connection&)>& work) {
  for (int attempt = 1;; ++attempt) {
    ConnectionPool::Lease connection = pool.acquire();
    try {
      // BEGIN goes with the first statement, and what the work deferred
      // goes with COMMIT: a round trip each saved.
      connection->deferBegin(beginFor(access));
      work(*connection);
      connection->commit();
      return;
    } catch (const PgError& error) {
      rollbackQuietly(*connection);
      const bool again =
          error.retryable() || (access == Access::ReadWrite && error.uniqueViolation());
      if (!again || attempt == kAttempts) throw;
    } catch (...) {
      rollbackQuietly(*connection);
      throw;
    }
    backOff(attempt);
  }
}

}  // namespace pg
}  // namespace server
}  // namespace vela
