// A fixed number of connections to one database, lent to one thread at a
// time. A connection that broke, or that the server closed while it sat
// idle (a restart of the database), is made again when it is next lent,
// before a request meets it, so the instance recovers by itself once the
// database is back; while it is not, lending fails fast with PgError
// (connectionLost).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/StoreCounters.h"
#include "storage/postgres/Connection.h"

namespace vela {
namespace server {
namespace pg {

class ConnectionPool {
 public:
  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
        : pool_(&pool), connection_(std::move(connection)) {}
    ~Lease();
    Lease(Lease&& other) noexcept = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }

   private:
    ConnectionPool* pool_;
    std::unique_ptr<Connection> connection_;
  };

  // Connects the first connection now, so that a wrong URI or an unreachable
  // server fails at start; the others are made on first use.
  // applicationName: see Connection.
  ConnectionPool(std::string uri, std::size_t size,
                 std::string applicationName = kApplicationName);

  // Waits for a free connection.
  Lease acquire();

  // Where the pool's use, its reconnects and the retries of transact() are
  // counted from now on (none before); set before the pool is shared.
  void reportTo(StoreCounters& counters);
  StoreCounters* counters() const { return counters_; }

 private:
  void giveBack(std::unique_ptr<Connection> connection);

  // Under mutex_: the gauges are set, not added to, so none drifts.
  void reportUse();

  std::string uri_;
  std::size_t size_;
  std::string applicationName_;
  StoreCounters* counters_ = nullptr;
  std::mutex mutex_;
  std::condition_variable free_;
  std::vector<std::unique_ptr<Connection>> idle_;  // null: not connected yet
};

}  // namespace pg
}  // namespace server
}  // namespace vela
