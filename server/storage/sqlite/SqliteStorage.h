// The store on one SQLite file. One writer connection, used only by the
// writer thread, and a pool of reader connections that see the last
// committed state (WAL). Journal mode WAL with synchronous=FULL: a unit's
// completion runs after the commit that holds it is on disk.
//
// Group commit: the writer thread takes every unit waiting in its queue (up
// to kMaxGroup) into one transaction, each unit inside its own SAVEPOINT, so a
// unit that throws rolls back alone while the others commit together with
// one fsync. A failed COMMIT fails every unit of the group. Units arriving
// during a commit form the next group: nothing waits for a group to fill.
//
// Only one connection ever writes: a deferred transaction that reads and then
// writes can fail with SQLITE_BUSY, and two writing connections run into a
// WAL-reset bug of SQLite 3.40.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage/Storage.h"
#include "storage/WriteQueue.h"
#include "storage/sqlite/EntityTags.h"
#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {

class SqliteStorage : public Storage {
 public:
  // Opens or creates the database at path. ":memory:" keeps a throw-away
  // store in a temporary file that is deleted on close, so that readers and
  // the writer work as for any file. vfs: SQLite's VFS by name (null: the
  // default), for tests that simulate power loss.
  SqliteStorage(const std::string& path, std::size_t readerCount, const char* vfs = nullptr);
  // Commits what is queued, stops the writer and closes every connection;
  // the last close folds the WAL into the file.
  ~SqliteStorage() override;

  // The file the store is in (the temporary one for ":memory:").
  const std::string& path() const { return path_; }

  void read(const ReadWork& work) override;
  void submit(WriteWork work, WriteDone done) override;
  // Three a connection (the database, its WAL and its shared memory).
  std::size_t descriptorsHeld() const override { return 3 * connections_; }

  static constexpr std::size_t kMaxGroup = 256;

 private:
  using Unit = WriteQueue::Unit;

  void writerLoop();
  void commitGroup(std::vector<Unit>& group);
  // Queues the next step of deleting the rows of deleted tables, unless one
  // is queued or the store is closing (the next start goes on with it).
  void continueDeletes();
  std::unique_ptr<Connection> takeReader();
  void giveBack(std::unique_ptr<Connection> reader);

  std::string path_;
  std::size_t connections_ = 1;  // the writer and the readers
  std::string temporaryPath_;  // for ":memory:": the file to delete
  std::unique_ptr<Connection> writer_;
  std::unique_ptr<EntityTags> tags_;

  WriteQueue queue_{counters()};
  std::thread writerThread_;
  std::atomic<bool> closing_{false};
  bool deleteQueued_ = false;   // a step of continueDeletes is queued
  bool deletesWanted_ = false;  // a table was deleted since the step was queued

  std::mutex readersMutex_;
  std::condition_variable readerFree_;
  std::vector<std::unique_ptr<Connection>> readers_;
};

}  // namespace server
}  // namespace vela
