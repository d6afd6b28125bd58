#include "storage/postgres/PostgresStorage.h"

#include <chrono>
#include <iostream>

#include "storage/postgres/PostgresTransactions.h"
#include "storage/postgres/Schema.h"
#include "storage/postgres/Transaction.h"

namespace vela {
namespace server {
namespace pg {

PostgresStorage::PostgresStorage(const std::string& uri, std::size_t readerCount,
                                 std::size_t writerCount)
    : connections_(readerCount + writerCount),
      pool_(uri, connections_),
      tagPrefix_(prepareSchema(pool_)) {
  pool_.reportTo(counters());
  for (std::size_t i = 0; i < writerCount; ++i) writers_.emplace_back([this] { writerLoop(); });
}

std::unique_ptr<PostgresStorage> PostgresStorage::openWhenReachable(const std::string& uri,
                                                                    std::size_t readerCount) {
  for (;;) {
    try {
      return std::make_unique<PostgresStorage>(uri, readerCount);
    } catch (const PgError& error) {
      if (!error.connectionLost()) throw;
      std::cerr << "velatable-server: " << error.what() << "; trying again in 2 s" << std::endl;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
}

PostgresStorage::~PostgresStorage() {
  queue_.stop();
  for (std::thread& writer : writers_) writer.join();
}

void PostgresStorage::read(const ReadWork& work) {
  transact(pool_, Access::ReadOnlySnapshot, [&](Connection& connection) {
    PostgresReadTransaction transaction(connection, false);
    work(transaction);
  });
}

void PostgresStorage::submit(WriteWork work, WriteDone done) {
  queue_.push({std::move(work), std::move(done)});
}

void PostgresStorage::writerLoop() {
  std::vector<Unit> one;
  while (queue_.take(one, 1)) {
    run(one.front());
    one.clear();
  }
}

void PostgresStorage::run(Unit& unit) {
  std::exception_ptr failure;
  try {
    transact(pool_, Access::ReadWrite, [&](Connection& connection) {
      PostgresWriteTransaction transaction(connection, tagPrefix_);
      unit.work(transaction);
      transaction.writeSizes();
    });
  } catch (...) {
    failure = std::current_exception();
  }
  unit.complete(failure);
}

}  // namespace pg
}  // namespace server
}  // namespace vela
