#include "storage/postgres/Transaction.h"

#include "storage/Storage.h"

#include <chrono>
#include <string>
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

// A conflict that runs the transaction again, in the pool's counts.
void countRetry(const ConnectionPool& pool, const PgError& error) {
  StoreCounters* counters = pool.counters();
  if (!counters) return;
  counters->retried(error.uniqueViolation()        ? StoreCounters::kUniqueViolation
                    : error.batchRefused()        ? StoreCounters::kBatchRefused
                    : error.sqlstate() == "40P01" ? StoreCounters::kDeadlock
                                                  : StoreCounters::kSerializationFailure);
}

}  // namespace

void transact(ConnectionPool& pool, Access access, const std::function<void(Connection&)>& work,
              const bool* repeatInDoubt) {
  for (int attempt = 1;; ++attempt) {
    ConnectionPool::Lease connection = pool.acquire();
    const auto began = std::chrono::steady_clock::now();
    try {
      // BEGIN goes with the first statement, and what the work deferred
      // goes with COMMIT: a round trip each saved.
      connection->deferBegin(beginFor(access));
      work(*connection);
      connection->commit();
      if (access == Access::ReadWrite && pool.counters()) {
        pool.counters()->committed(1, std::chrono::steady_clock::now() - began);
      }
      return;
    } catch (const PgError& error) {
      rollbackQuietly(*connection);
      if (error.connectionLost()) {
        // The server rolls back the transaction of a connection that went,
        // unless its COMMIT got there first.
        const bool inDoubt = access == Access::ReadWrite && connection->commitInDoubt();
        if (inDoubt && !(repeatInDoubt && *repeatInDoubt)) {
          throw CommitUnknown(std::string(error.what()) + " (during the commit)");
        }
        // At once: the next lease connects again (and counts it).
        if (attempt == kAttempts) throw;
        continue;
      }
      const bool again = error.retryable() ||
                         (access == Access::ReadWrite && (error.uniqueViolation() || error.batchRefused()));
      if (!again || attempt == kAttempts) throw;
      countRetry(pool, error);
      // An update that did not find all its rows as asked runs again at once,
      // row by row: it met no conflict, so waiting would not help.
      if (error.batchRefused()) continue;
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
