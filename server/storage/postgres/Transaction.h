// Runs work in one transaction on a pooled connection: committed when work
// returns, rolled back when it throws. A serialization failure or deadlock
// (SQLSTATE 40001, 40P01), which PostgreSQL answers by rolling the whole
// transaction back, runs work again from the start, up to kAttempts times in
// all; then the PgError passes on. So does a unique violation (23505) in a
// read-write transaction: under READ COMMITTED it means that another
// transaction inserted the same key after this one looked, and the next run
// sees that row. A lost connection runs work again at once on a connection
// made anew, unless COMMIT had been sent (a read-write transaction that may
// have committed): then CommitUnknown, or, when repeatInDoubt is set and
// true once work has run (the unit answers a repeat by its request
// identity), it runs again too. A connection that cannot be made passes its
// PgError (connectionLost) on. Any other exception passes on at once. work
// must therefore only change the database and its own results.
#pragma once

#include <functional>

#include "storage/postgres/ConnectionPool.h"

namespace vela {
namespace server {
namespace pg {

enum class Access {
  // READ COMMITTED, the default: row locks and re-checked WHERE clauses
  // give compare-and-set without serialization failures on one server.
  ReadWrite,
  // One snapshot for every statement, so that a page and the table's change
  // counter are read from the same committed state.
  ReadOnlySnapshot,
};

constexpr int kAttempts = 6;

void transact(ConnectionPool& pool, Access access, const std::function<void(Connection&)>& work,
              const bool* repeatInDoubt = nullptr);

}  // namespace pg
}  // namespace server
}  // namespace vela
