#include "storage/postgres/PostgresStorage.h"

#include "storage/postgres/PostgresTransactions.h"
#include "storage/postgres/Schema.h"
#include "storage/postgres/Transaction.h"

namespace vela {
namespace server {
namespace pg {

PostgresStorage::PostgresStorage(const std::string& uri, std::size_t readerCount,
                                 std::size_t writerCount)
    : pool_(uri, readerCount + writerCount), tagPrefix_(prepareSchema(pool_)) {
  for (std::size_t i = 0; i < writerCount; ++i) writers_.emplace_back([this] { writerLoop(); });
}

PostgresStorage::~PostgresStorage() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& writer : writers_) writer.join();
}

void PostgresStorage::read(const ReadWork& work) {
  transact(pool_, Access::ReadOnlySnapshot, [&](Connection& connection) {
    PostgresReadTransaction transaction(connection, false);
    work(transaction);
  });
}

void PostgresStorage::submit(WriteWork work, WriteDone done) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(Unit{std::move(work), std::move(done)});
  }
  queued_.notify_one();
}

void PostgresStorage::writerLoop() {
  for (;;) {
    Unit unit;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      unit = std::move(queue_.front());
      queue_.pop_front();
    }
    run(unit);
  }
}

void PostgresStorage::run(Unit& unit) {
  std::exception_ptr failure;
  try {
    transact(pool_, Access::ReadWrite, [&](Connection& connection) {
      PostgresWriteTransaction transaction(connection, tagPrefix_);
      unit.work(transaction);
    });
  } catch (...) {
    failure = std::current_exception();
  }
  unit.done(failure);
}

}  // namespace pg
}  // namespace server
}  // namespace vela
