// The store's SQLite database: one writer connection, whose every
// transaction is BEGIN IMMEDIATE under a mutex, and a pool of reader
// connections that see the last committed state (WAL). Journal mode WAL with
// synchronous=FULL: once write() returns, the change is on disk.
//
// Only one connection ever writes: a deferred transaction that reads and then
// writes can fail with SQLITE_BUSY, and two writing connections run into a
// WAL-reset bug of SQLite 3.40.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/EntityTags.h"
#include "storage/Sqlite.h"

namespace vela {
namespace server {

// What a write transaction works with.
struct WriteContext {
  Connection& connection;
  EntityTags& tags;
};

class Database {
 public:
  // Opens or creates the database at path. ":memory:" keeps a throw-away
  // store in the writer connection, which then also serves the reads.
  Database(const std::string& path, std::size_t readerCount);
  // Closes every connection; the last close folds the WAL into the file.
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs work in one write transaction: committed when work returns, rolled
  // back when it throws (the exception passes on). Writes are serialised.
  void write(const std::function<void(WriteContext&)>& work);
  // Runs work in one read transaction, so it sees a single committed state.
  // Reads run in parallel up to the number of readers.
  void read(const std::function<void(Connection&)>& work);

 private:
  std::unique_ptr<Connection> takeReader();
  void giveBack(std::unique_ptr<Connection> reader);

  std::mutex writerMutex_;
  std::unique_ptr<Connection> writer_;
  std::unique_ptr<EntityTags> tags_;

  std::mutex readersMutex_;
  std::condition_variable readerFree_;
  std::vector<std::unique_ptr<Connection>> readers_;
  bool inMemory_;
  std::size_t readerCount_;  // 0: reads go through the writer
};

}  // namespace server
}  // namespace vela
