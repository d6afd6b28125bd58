#include "storage/Database.h"

#include "storage/Schema.h"

namespace vela {
namespace server {
namespace {

constexpr int kWriterFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
constexpr int kReaderFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

// Runs work between begin and COMMIT, or ROLLBACK when it throws.
template <typename Work>
void inTransaction(Connection& connection, const char* begin, Work&& work) {
  connection.execute(begin);
  try {
    work();
    connection.execute("COMMIT");
  } catch (...) {
    // A failed COMMIT may already have ended the transaction.
    if (!sqlite3_get_autocommit(connection.handle())) {
      try {
        connection.execute("ROLLBACK");
      } catch (...) {
      }
    }
    throw;
  }
}

}  // namespace

Database::Database(const std::string& path, std::size_t readerCount)
    : inMemory_(path == ":memory:"), readerCount_(inMemory_ ? 0 : readerCount) {
  writer_ = std::make_unique<Connection>(path, kWriterFlags);
  writer_->execute("PRAGMA busy_timeout = 5000");
  if (!inMemory_) writer_->execute("PRAGMA journal_mode = WAL");
  writer_->execute("PRAGMA synchronous = FULL");
  writer_->execute("PRAGMA foreign_keys = ON");
  prepareSchema(*writer_);
  tags_ = std::make_unique<EntityTags>(*writer_);
  for (std::size_t i = 0; i < readerCount_; ++i) {
    auto reader = std::make_unique<Connection>(path, kReaderFlags);
    reader->execute("PRAGMA busy_timeout = 5000");
    reader->execute("PRAGMA query_only = 1");
    readers_.push_back(std::move(reader));
  }
}

Database::~Database() {
  // Readers first, so that the writer's close is the last and checkpoints.
  readers_.clear();
  tags_.reset();
  writer_.reset();
}

void Database::write(const std::function<void(WriteContext&)>& work) {
  std::lock_guard<std::mutex> lock(writerMutex_);
  WriteContext context{*writer_, *tags_};
  inTransaction(*writer_, "BEGIN IMMEDIATE", [&] {
    work(context);
    tags_->save(*writer_);
  });
}

void Database::read(const std::function<void(Connection&)>& work) {
  if (readerCount_ == 0) {
    std::lock_guard<std::mutex> lock(writerMutex_);
    inTransaction(*writer_, "BEGIN", [&] { work(*writer_); });
    return;
  }
  std::unique_ptr<Connection> reader = takeReader();
  try {
    inTransaction(*reader, "BEGIN", [&] { work(*reader); });
  } catch (...) {
    giveBack(std::move(reader));
    throw;
  }
  giveBack(std::move(reader));
}

std::unique_ptr<Connection> Database::takeReader() {
  std::unique_lock<std::mutex> lock(readersMutex_);
  readerFree_.wait(lock, [this] { return !readers_.empty(); });
  std::unique_ptr<Connection> reader = std::move(readers_.back());
  readers_.pop_back();
  return reader;
}

void Database::giveBack(std::unique_ptr<Connection> reader) {
  {
    std::lock_guard<std::mutex> lock(readersMutex_);
    readers_.push_back(std::move(reader));
  }
  readerFree_.notify_one();
}

}  // namespace server
}  // namespace vela
