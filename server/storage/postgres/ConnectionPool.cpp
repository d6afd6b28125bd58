#include "storage/postgres/ConnectionPool.h"

namespace vela {
namespace server {
namespace pg {

ConnectionPool::Lease::~Lease() {
  // A moved-from Lease holds a null connection, so the slot is given back once.
  if (pool_ && connection_) pool_->giveBack(std::move(connection_));
}

ConnectionPool::ConnectionPool(std::string uri, std::size_t size, std::string applicationName)
    : uri_(std::move(uri)), size_(size == 0 ? 1 : size), applicationName_(std::move(applicationName)) {
  idle_.resize(size_);
  idle_.front() = std::make_unique<Connection>(uri_, applicationName_);
}

ConnectionPool::Lease ConnectionPool::acquire() {
  std::unique_ptr<Connection> connection;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    free_.wait(lock, [this] { return !idle_.empty(); });
    connection = std::move(idle_.back());
    idle_.pop_back();
    reportUse();
  }
  // Connecting happens outside the lock; a failure gives the slot back empty.
  try {
    if (!connection) {
      connection = std::make_unique<Connection>(uri_, applicationName_);
    } else if (connection->lostWhileIdle()) {
      connection->reconnect();
      if (counters_) counters_->reconnects.fetch_add(1, std::memory_order_relaxed);
    }
  } catch (...) {
    if (counters_ && connection) counters_->failedReconnects.fetch_add(1, std::memory_order_relaxed);
    giveBack(nullptr);
    throw;
  }
  return Lease(*this, std::move(connection));
}

void ConnectionPool::giveBack(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // idle_ never outgrows its first size, so this needs no allocation.
    idle_.push_back(std::move(connection));
    reportUse();
  }
  free_.notify_one();
}

void ConnectionPool::reportTo(StoreCounters& counters) {
  std::lock_guard<std::mutex> lock(mutex_);
  counters_ = &counters;
  counters.poolConnections.store(static_cast<int64_t>(size_), std::memory_order_relaxed);
  reportUse();
}

void ConnectionPool::reportUse() {
  if (!counters_) return;
  counters_->poolInUse.store(static_cast<int64_t>(size_ - idle_.size()), std::memory_order_relaxed);
}

}  // namespace pg
}  // namespace server
}  // namespace vela
