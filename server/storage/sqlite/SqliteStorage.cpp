#include "storage/sqlite/SqliteStorage.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "storage/sqlite/FilterFunction.h"
#include "storage/sqlite/Schema.h"
#include "storage/sqlite/SqliteTransactions.h"

namespace vela {
namespace server {
namespace {

constexpr int kWriterFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
constexpr int kReaderFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyMillis = 5000;

// Runs a statement whose failure leaves nothing to do but to end the
// transaction, which the caller does.
void tryExecute(Connection& connection, const char* sql) {
  try {
    connection.execute(sql);
  } catch (...) {
  }
}

void rollbackIfOpen(Connection& connection) {
  // A failed COMMIT may already have ended the transaction.
  if (!sqlite3_get_autocommit(connection.handle())) tryExecute(connection, "ROLLBACK");
}

// Savepoint and statement journals (the undo pages of each unit of a group)
// stay in memory: on disk they cost a temporary file and a write per page
// changed, more than the commit itself. And they must: SQLite 3.40 in WAL
// mode fails a unit with SQLITE_FULL ("database or disk is full", whatever
// the disk holds) when a sub-journal with a spill threshold above about
// 128 KiB spills to its file, which is what made a table of 150,000 rows
// impossible to delete. Every unit is bounded instead (a batch by its body,
// a table's deletion by its steps), so the memory is too.
constexpr int kJournalsInMemory = -1;

// Settings that SQLite takes only before its first use (later they are
// refused, harmlessly): journals in memory, and no memory statistics,
// which take a global mutex on every allocation. True when the journal
// setting was taken.
bool configureSqliteOnce() {
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  return sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kJournalsInMemory) == SQLITE_OK;
}

// Called by SQLite after each commit; replaces its own checkpoints after
// commits, which the writer runs itself (SqliteStorage::checkpoint).
int recordWalFrames(void* frames, sqlite3*, const char*, int count) {
  *static_cast<int*>(frames) = count;
  return SQLITE_OK;
}

std::string makeTemporaryFile() {
  const char* directory = std::getenv("TMPDIR");
  std::string pattern = std::string(directory && *directory ? directory : "/tmp") +
                        "/velatable-memory-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw StorageError(SQLITE_CANTOPEN, "cannot make a temporary file for :memory:");
  close(fd);
  return pattern;
}

}  // namespace

SqliteStorage::SqliteStorage(const std::string& path, std::size_t readerCount, const char* vfs) {
  static const bool journalsInMemory = configureSqliteOnce();
  const bool inMemory = path == ":memory:";
  if (inMemory) temporaryPath_ = makeTemporaryFile();
  path_ = inMemory ? temporaryPath_ : path;
  writer_ = std::make_unique<Connection>(path_, kWriterFlags, vfs);
  sqlite3_busy_timeout(writer_->handle(), kBusyMillis);
  writer_->execute("PRAGMA journal_mode = WAL");
  // A throw-away store need not reach the disk.
  writer_->execute(inMemory ? "PRAGMA synchronous = OFF" : "PRAGMA synchronous = FULL");
  writer_->execute("PRAGMA foreign_keys = ON");
  // Where SQLite could not be told so at its start, the same through the
  // connection: its temporary files, journals included, in memory.
  if (!journalsInMemory) writer_->execute("PRAGMA temp_store = MEMORY");
  // A WAL that started over is cut back to what the bound lets it hold.
  writer_->execute("PRAGMA journal_size_limit = 20971520");
  prepareSchema(*writer_);
  sqlite3_wal_hook(writer_->handle(), recordWalFrames, &walFrames_);
  tags_ = std::make_unique<EntityTags>(*writer_);
  connections_ += readerCount == 0 ? 1 : readerCount;
  for (std::size_t i = 0; i < (readerCount == 0 ? 1 : readerCount); ++i) {
    auto reader = std::make_unique<Connection>(path_, kReaderFlags, vfs);
    reader->execute("PRAGMA busy_timeout = 5000");
    reader->execute("PRAGMA query_only = 1");
    registerFilterFunction(*reader);
    readers_.push_back(std::move(reader));
  }
  readerCount_ = readers_.size();
  registerFilterFunction(*writer_);
  // A delete that a stop or crash cut short goes on (queued before the
  // writer starts, so the writer thread alone touches the delete's state).
  if (holdsDeletedTables(*writer_)) continueDeletes();
  writerThread_ = std::thread([this] { writerLoop(); });
}

SqliteStorage::~SqliteStorage() {
  closing_ = true;
  queue_.stop();
  writerThread_.join();
  // Readers first, so that the writer's close is the last and checkpoints.
  readers_.clear();
  tags_.reset();
  writer_.reset();
  if (!temporaryPath_.empty()) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((temporaryPath_ + suffix).c_str());
  }
}

void SqliteStorage::submit(WriteWork work, WriteDone done) {
  queue_.push({std::move(work), std::move(done)});
}

void SqliteStorage::submitSized(WriteWork work, WriteDone done, std::size_t bytes) {
  queue_.push({std::move(work), std::move(done), bytes});
}

void SqliteStorage::continueDeletes() {
  // Runs on the writer thread (or in the constructor, before it starts): a
  // table deleted while a step is queued is seen to when that step ends,
  // even if the step itself found nothing more.
  deletesWanted_ = true;
  if (closing_ || deleteQueued_) return;
  deleteQueued_ = true;
  deletesWanted_ = false;
  auto more = std::make_shared<bool>(false);
  submit(
      [more](WriteTransaction& write) {
        *more = static_cast<SqliteWriteTransaction&>(write).deleteStep();
      },
      [this, more](std::exception_ptr failed) {
        deleteQueued_ = false;
        // A failed step is tried again with the next table deleted or the
        // next start; the rows stay out of every name meanwhile.
        if (!failed && (*more || deletesWanted_)) continueDeletes();
      });
}

void SqliteStorage::writerLoop() {
  std::vector<Unit> group;
  // Ends once stopping with everything committed.
  while (queue_.take(group, kMaxGroup, kMaxGroupBytes)) {
    commitGroup(group);
    group.clear();
  }
}

void SqliteStorage::commitGroup(std::vector<Unit>& group) {
  std::vector<std::exception_ptr> outcomes(group.size());
  std::exception_ptr groupFailure;
  bool deletedTable = false;
  const auto began = std::chrono::steady_clock::now();
  try {
    // Prepared once, as the statements of a unit are: a group of small
    // units would otherwise parse these as often as it writes.
    writer_->query("BEGIN IMMEDIATE").run();
    for (std::size_t i = 0; i < group.size(); ++i) {
      writer_->query("SAVEPOINT unit").run();
      try {
        SqliteWriteTransaction transaction(*writer_, *tags_);
        group[i].work(transaction);
        transaction.writeSizes();
        deletedTable = deletedTable || transaction.deletedTable();
      } catch (...) {
        outcomes[i] = std::current_exception();
        // If even this fails the transaction is beyond use: the group fails.
        writer_->execute("ROLLBACK TO unit");
      }
      writer_->query("RELEASE unit").run();
    }
    tags_->save(*writer_);
    writer_->query("COMMIT").run();
    counters().committed(group.size(), std::chrono::steady_clock::now() - began);
    if (deletedTable) continueDeletes();
  } catch (...) {
    groupFailure = std::current_exception();
    rollbackIfOpen(*writer_);
  }
  // Before the completions: a commit's units are on disk either way, and
  // the next group forms meanwhile.
  checkpoint();
  for (std::size_t i = 0; i < group.size(); ++i) {
    // A refused unit changed nothing, whatever became of the group: it keeps
    // its own answer.
    group[i].complete(outcomes[i] ? outcomes[i] : groupFailure);
  }
}

void SqliteStorage::read(const ReadWork& work) {
  std::unique_ptr<Connection> reader = takeReader();
  try {
    reader->execute("BEGIN");
    SqliteReadTransaction transaction(*reader);
    work(transaction);
    reader->execute("COMMIT");
  } catch (...) {
    rollbackIfOpen(*reader);
    giveBack(std::move(reader));
    throw;
  }
  giveBack(std::move(reader));
}

void SqliteStorage::checkpoint() {
  if (walFrames_ < kCheckpointFrames) return;
  int logged = 0;
  int copied = 0;
  // Copies what no reader needs any more, readers unhindered.
  const int rc = sqlite3_wal_checkpoint_v2(writer_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                           &logged, &copied);
  if (rc == SQLITE_OK && copied >= logged) {
    // All copied: the next commit starts the WAL over unless a read still
    // holds a snapshot in it, which the next checkpoint then sees.
    walFrames_ = 0;
    return;
  }
  // SQLITE_BUSY (logged -1): another process's checkpoint runs.
  if (logged < kWalBoundFrames || !closeGate()) return;
  // No read of ours in flight: copies the few pages the last snapshots held
  // back, and the next commit writes from the WAL's start. Without waiting:
  // a reader of another process (a backup, a check) keeps the gate closed
  // no longer than this, and the WAL starts over after a later commit.
  sqlite3_busy_timeout(writer_->handle(), 0);
  const int restarted = sqlite3_wal_checkpoint_v2(writer_->handle(), nullptr,
                                                  SQLITE_CHECKPOINT_RESTART, &logged, &copied);
  sqlite3_busy_timeout(writer_->handle(), kBusyMillis);
  openGate();
  if (restarted == SQLITE_OK) walFrames_ = 0;
}

bool SqliteStorage::closeGate() {
  std::unique_lock<std::mutex> lock(readersMutex_);
  gateClosed_ = true;
  if (readsEnded_.wait_for(lock, kGateWait, [this] { return readers_.size() == readerCount_; })) {
    return true;
  }
  gateClosed_ = false;
  lock.unlock();
  readerFree_.notify_all();
  return false;
}

void SqliteStorage::openGate() {
  {
    std::lock_guard<std::mutex> lock(readersMutex_);
    gateClosed_ = false;
  }
  readerFree_.notify_all();
}

std::unique_ptr<Connection> SqliteStorage::takeReader() {
  std::unique_lock<std::mutex> lock(readersMutex_);
  readerFree_.wait(lock, [this] { return !gateClosed_ && !readers_.empty(); });
  std::unique_ptr<Connection> reader = std::move(readers_.back());
  readers_.pop_back();
  return reader;
}

void SqliteStorage::giveBack(std::unique_ptr<Connection> reader) {
  {
    std::lock_guard<std::mutex> lock(readersMutex_);
    readers_.push_back(std::move(reader));
    if (gateClosed_ && readers_.size() == readerCount_) readsEnded_.notify_one();
  }
  readerFree_.notify_one();
}

}  // namespace server
}  // namespace vela
