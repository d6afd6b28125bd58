#include "storage/sqlite/SqliteStorage.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "storage/sqlite/FilterFunction.h"
#include "storage/sqlite/Schema.h"
#include "storage/sqlite/SqliteTransactions.h"

namespace vela {
namespace server {
namespace {

constexpr int kWriterFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
constexpr int kReaderFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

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
// on disk cost a temporary file and a write per page changed, more than the
// commit itself; in memory up to this size, a group of ordinary batches never
// touches the disk for them, and a group of huge ones cannot fill the memory.
constexpr int kJournalSpillBytes = 16 * 1024 * 1024;

// Settings that SQLite takes only before its first use (later they are
// refused, harmlessly): the journal spill size, and no memory statistics,
// which take a global mutex on every allocation. True when the spill size
// was taken.
bool configureSqliteOnce() {
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  return sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kJournalSpillBytes) == SQLITE_OK;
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
  static const bool journalsSpillLate = configureSqliteOnce();
  const bool inMemory = path == ":memory:";
  if (inMemory) temporaryPath_ = makeTemporaryFile();
  path_ = inMemory ? temporaryPath_ : path;
  writer_ = std::make_unique<Connection>(path_, kWriterFlags, vfs);
  writer_->execute("PRAGMA busy_timeout = 5000");
  writer_->execute("PRAGMA journal_mode = WAL");
  // A throw-away store need not reach the disk.
  writer_->execute(inMemory ? "PRAGMA synchronous = OFF" : "PRAGMA synchronous = FULL");
  writer_->execute("PRAGMA foreign_keys = ON");
  // Where SQLite could not be told to keep savepoint and statement journals
  // in memory up to kJournalSpillBytes, they stay in memory whatever their size.
  if (!journalsSpillLate) writer_->execute("PRAGMA temp_store = MEMORY");
  prepareSchema(*writer_);
  tags_ = std::make_unique<EntityTags>(*writer_);
  connections_ += readerCount == 0 ? 1 : readerCount;
  for (std::size_t i = 0; i < (readerCount == 0 ? 1 : readerCount); ++i) {
    auto reader = std::make_unique<Connection>(path_, kReaderFlags, vfs);
    reader->execute("PRAGMA busy_timeout = 5000");
    reader->execute("PRAGMA query_only = 1");
    registerFilterFunction(*reader);
    readers_.push_back(std::move(reader));
  }
  registerFilterFunction(*writer_);
  writerThread_ = std::thread([this] { writerLoop(); });
}

SqliteStorage::~SqliteStorage() {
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

void SqliteStorage::writerLoop() {
  std::vector<Unit> group;
  // Ends once stopping with everything committed.
  while (queue_.take(group, kMaxGroup)) {
    commitGroup(group);
    group.clear();
  }
}

void SqliteStorage::commitGroup(std::vector<Unit>& group) {
  std::vector<std::exception_ptr> outcomes(group.size());
  std::exception_ptr groupFailure;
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
  } catch (...) {
    groupFailure = std::current_exception();
    rollbackIfOpen(*writer_);
  }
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

std::unique_ptr<Connection> SqliteStorage::takeReader() {
  std::unique_lock<std::mutex> lock(readersMutex_);
  readerFree_.wait(lock, [this] { return !readers_.empty(); });
  std::unique_ptr<Connection> reader = std::move(readers_.back());
  readers_.pop_back();
  return reader;
}

void SqliteStorage::giveBack(std::unique_ptr<Connection> reader) {
  {
    std::lock_guard<std::mutex> lock(readersMutex_);
    readers_.push_back(std::move(reader));
  }
  readerFree_.notify_one();
}

}  // namespace server
}  // namespace vela
