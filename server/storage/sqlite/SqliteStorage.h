// The store on one SQLite file. One writer connection, used only by the
// writer thread, and a pool of reader connections that see the last
// committed state (WAL). Journal mode WAL with synchronous=FULL: a unit's
// completion runs after the commit that holds it is on disk.
//
// Group commit: the writer thread takes every unit waiting in its queue (up
// to kMaxGroup, and kMaxGroupBytes of requests) into one transaction, each unit inside its own SAVEPOINT, so a
// unit that throws rolls back alone while the others commit together with
// one fsync. A failed COMMIT fails every unit of the group. Units arriving
// during a commit form the next group: nothing waits for a group to fill.
//
// Checkpoints: the writer checkpoints after its commits (PASSIVE) once the
// WAL holds kCheckpointFrames. Beside continuous readers a passive checkpoint
// never reaches the WAL's end (some reader always holds an older snapshot),
// so the WAL could never start over and would grow without bound, making
// every commit and read slower. Past kWalBoundFrames the writer holds new
// read transactions at a gate until those in flight end (reads are short),
// checkpoints the whole WAL (RESTART) so that it starts over, and opens the
// gate. A read waits at most for one checkpoint; what it sees is unchanged.
//
// Only one connection ever writes: a deferred transaction that reads and then
// writes can fail with SQLITE_BUSY, and two writing connections run into a
// WAL-reset bug of SQLite 3.40.
#pragma once

#include <atomic>
#include <chrono>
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
  void submitSized(WriteWork work, WriteDone done, std::size_t bytes) override;
  bool takesRowsAsRead() const override { return true; }
  // Three a connection (the database, its WAL and its shared memory).
  std::size_t descriptorsHeld() const override { return 3 * connections_; }

  static constexpr std::size_t kMaxGroup = 256;
  // The request bytes of one group at most (a larger unit goes alone): a
  // group's WAL pages and the wait of its first unit grow with them, and
  // past a few MiB a commit's fsync is shared enough.
  static constexpr std::size_t kMaxGroupBytes = std::size_t{4} << 20;
  // Pages in the WAL after which the writer checkpoints passively, and after
  // which it holds reads back to checkpoint all of it.
  static constexpr int kCheckpointFrames = 1000;
  static constexpr int kWalBoundFrames = 4000;
  // How long the writer waits for reads in flight before it gives up and
  // tries again after a later commit.
  static constexpr std::chrono::milliseconds kGateWait{200};

 private:
  using Unit = WriteQueue::Unit;

  void writerLoop();
  void commitGroup(std::vector<Unit>& group);
  // After a commit, on the writer thread: the checkpoints above.
  void checkpoint();
  // Holds new reads back until those in flight end (false: they did not
  // within kGateWait, and the gate is open again).
  bool closeGate();
  void openGate();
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
  std::size_t readerCount_ = 0;  // every reader connection, in the pool or out
  bool gateClosed_ = false;
  std::condition_variable readsEnded_;
  int walFrames_ = 0;  // pages in the WAL after the last commit (writer thread)
};

}  // namespace server
}  // namespace vela
