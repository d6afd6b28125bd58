#include "storage/postgres/PostgresStorage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>

#include "storage/postgres/PostgresTransactions.h"
#include "storage/postgres/Schema.h"
#include "storage/postgres/Transaction.h"

namespace vela {
namespace server {
namespace pg {

namespace {

// "velatable-server 1f3a5c7e": one name per instance, so that the instances
// on a database can be counted.
std::string newInstanceName() {
  std::random_device random;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%s %08x", kApplicationName, static_cast<unsigned>(random()));
  return buffer;
}

}  // namespace

PostgresStorage::PostgresStorage(const std::string& uri, std::size_t readerCount,
                                 std::size_t writerCount)
    : instanceName_(newInstanceName()),
      budget_(writerCount),
      connections_(readerCount + budget_.threads()),
      pool_(uri, connections_, instanceName_),
      tags_(prepareSchema(pool_)),
      watch_(uri, instanceName_, counters()) {
  pool_.reportTo(counters());
  if (budget_.recountDue()) budget_.instancesNow(instancesNow());
  for (std::size_t i = 0; i < budget_.threads(); ++i) writers_.emplace_back([this] { writerLoop(); });
}

std::unique_ptr<PostgresStorage> PostgresStorage::openWhenReachable(const std::string& uri,
                                                                    std::size_t readerCount,
                                                                    std::size_t writerCount) {
  for (;;) {
    try {
      return std::make_unique<PostgresStorage>(uri, readerCount, writerCount);
    } catch (const PgError& error) {
      if (!error.connectionLost()) throw;
      std::cerr << "velatable-server: " << error.what() << "; trying again in 2 s" << std::endl;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
}

PostgresStorage::~PostgresStorage() {
  queue_.stop();
  budget_.stop();
  for (std::thread& writer : writers_) writer.join();
}

std::size_t PostgresStorage::instancesNow() {
  Result count = pool_.acquire()->run(
      "SELECT count(DISTINCT application_name) FROM pg_stat_activity WHERE datname = "
      "current_database() AND application_name LIKE $1",
      Params().text(std::string(kApplicationName) + " %"));
  return static_cast<std::size_t>(std::max<int64_t>(1, count.integer(0, 0)));
}

namespace {

// A database that cannot be reached, after transact() tried a fresh
// connection, is one the client may come back to.
[[noreturn]] void rethrowAsUnavailable(const PgError& error) {
  if (error.connectionLost()) throw StoreUnavailable(error.what());
  throw error;
}

}  // namespace

void PostgresStorage::read(const ReadWork& work) {
  try {
    transact(pool_, Access::ReadOnlySnapshot, [&](Connection& connection) {
      PostgresReadTransaction transaction(connection, false);
      work(transaction);
    });
  } catch (const PgError& error) {
    rethrowAsUnavailable(error);
  }
}

void PostgresStorage::submit(WriteWork work, WriteDone done) {
  queue_.push({std::move(work), std::move(done)});
}

void PostgresStorage::writerLoop() {
  std::vector<Unit> one;
  while (budget_.enter()) {
    const bool took = queue_.take(one, 1);
    if (took) {
      run(one.front());
      one.clear();
    }
    if (took && budget_.recountDue()) {
      try {
        budget_.instancesNow(instancesNow());
      } catch (const std::exception&) {
        // The database is away; the share stays as it was.
      }
    }
    budget_.leave();
    if (!took) return;
  }
}

void PostgresStorage::run(Unit& unit) {
  std::exception_ptr failure;
  try {
    // The first run sends its batch of new rows with the commit and finds
    // a row that exists only by the commit's failure; every run after it
    // writes the careful way, which tells which row exists.
    bool again = false;
    bool identified = false;
    try {
      transact(
          pool_, Access::ReadWrite,
          [&](Connection& connection) {
            PostgresWriteTransaction transaction(connection, tags_, !again);
            again = true;
            unit.work(transaction);
            transaction.writeSizes();
            identified = transaction.answersKept();
          },
          &identified);
    } catch (const PgError& error) {
      rethrowAsUnavailable(error);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  unit.complete(failure);
}

}  // namespace pg
}  // namespace server
}  // namespace vela
