// velatable-server backup and check on a SQLite store: a copy taken while
// writers keep writing holds every write acknowledged before it began and
// no half batch; what must not be overwritten or cannot be read is refused
// with a message; a disk that fills up during the copy leaves no partial
// copy and the store as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "ProtocolClient.h"
#include "ServerProcess.h"
#include "ShellCommand.h"
#include "TemporaryDirectory.h"
#include "WireCodes.h"

namespace vela {
namespace testing {
namespace {

constexpr int kRowsPerBatch = 5;
constexpr int kWriters = 3;

CommandRun runTool(const std::string& arguments) {
  return runCommand(ServerProcess::defaultExecutable() + " " + arguments);
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string batchRows(const std::string& partition, int batch) {
  std::string rows;
  for (int r = 0; r < kRowsPerBatch; ++r) {
    rows += (r ? "," : "") +
            rowJson(partition, "b" + std::to_string(batch) + "-" + std::to_string(r), batch);
  }
  return rows;
}

ServerProcess::Options onFile(const std::string& path) {
  ServerProcess::Options options;
  options.database = path;
  return options;
}

// Rows of each batch of one partition in a store file, read with SQLite.
std::map<int, int> rowsPerBatch(const std::string& path, const std::string& partition) {
  sqlite3* db = nullptr;
  std::map<int, int> batches;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    sqlite3_close(db);
    return batches;
  }
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, "SELECT row_key FROM table_rows WHERE partition_key = ?1", -1, &query,
                     nullptr);
  sqlite3_bind_text(query, 1, partition.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(query) == SQLITE_ROW) {
    const std::string key = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    ++batches[std::stoi(key.substr(1, key.find('-') - 1))];
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  return batches;
}

// Writers adding batches to their own partitions, each counting the batches
// the service acknowledged (batches are numbered from 0, in order).
class Writers {
 public:
  explicit Writers(uint16_t port) {
    for (int w = 0; w < kWriters; ++w) {
      threads_.emplace_back([this, port, w] {
        ProtocolClient client(port, "backup-owner");
        for (int batch = 0; !stop_; ++batch) {
          if (client.addRows("backup", "t", batchRows(partition(w), batch)).code != kOk) {
            failures_++;
            continue;
          }
          std::lock_guard<std::mutex> lock(mutex_);
          acknowledged_[w] = batch + 1;
          progress_.notify_all();
        }
      });
    }
  }
  ~Writers() { stop(); }

  static std::string partition(int writer) { return "w" + std::to_string(writer); }

  // Waits (bounded) until every writer has had at least count batches acknowledged.
  bool waitForEach(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return progress_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (int acknowledged : acknowledged_) {
        if (acknowledged < count) return false;
      }
      return true;
    });
  }
  std::array<int, kWriters> acknowledged() {
    std::lock_guard<std::mutex> lock(mutex_);
    return acknowledged_;
  }
  void stop() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }
  int failures() const { return failures_; }

 private:
  std::mutex mutex_;
  std::condition_variable progress_;
  std::array<int, kWriters> acknowledged_{};
  std::atomic<bool> stop_{false};
  std::atomic<int> failures_{0};
  std::vector<std::thread> threads_;
};

void makeTable(uint16_t port) {
  ProtocolClient setup(port, "backup-owner");
  ASSERT_EQ(setup.createNamespace("backup").code, kOk);
  ASSERT_EQ(setup.createTable("backup", "t").code, kOk);
}

// A store of batches in partition "p", written by a service that then stops.
void fillStore(const std::string& path, int batches) {
  ServerProcess server(onFile(path));
  makeTable(server.port());
  ProtocolClient client(server.port(), "backup-owner");
  for (int batch = 0; batch < batches; ++batch) {
    ASSERT_EQ(client.addRows("backup", "t", batchRows("p", batch)).code, kOk);
  }
}

TEST(StoreBackupTest, CopyTakenDuringWritesHoldsEveryWriteAcknowledgedBeforeIt) {
  TemporaryDirectory folder;
  ServerProcess server(onFile(folder.file("store.db")));
  makeTable(server.port());
  std::array<int, kWriters> before{};
  std::array<int, kWriters> after{};
  {
    Writers writers(server.port());
    ASSERT_TRUE(writers.waitForEach(20));
    before = writers.acknowledged();
    const CommandRun backup =
        runTool("backup --db " + folder.file("store.db") + " --to " + folder.file("copy.db"));
    ASSERT_EQ(backup.status, 0) << backup.output;
    // The writers went on during the copy.
    ASSERT_TRUE(writers.waitForEach(before[0] + 1));
    writers.stop();
    after = writers.acknowledged();
    EXPECT_EQ(writers.failures(), 0);
  }
  const CommandRun check = runTool("check --db " + folder.file("copy.db"));
  ASSERT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("integrity: ok\nlayout: 5\nnamespaces: 1\ntables: 1\n"),
            std::string::npos)
      << check.output;

  for (int w = 0; w < kWriters; ++w) {
    SCOPED_TRACE("writer " + std::to_string(w));
    const std::map<int, int> copied = rowsPerBatch(folder.file("copy.db"), Writers::partition(w));
    for (int batch = 0; batch < before[w]; ++batch) {
      const auto found = copied.find(batch);
      EXPECT_TRUE(found != copied.end() && found->second == kRowsPerBatch)
          << "batch " << batch << " acknowledged before the backup";
    }
    for (const auto& [batch, rows] : copied) {
      EXPECT_EQ(rows, kRowsPerBatch) << "batch " << batch << " is half in the copy";
      EXPECT_LT(batch, after[w]);
    }
  }
  // Restoring is starting on the copy.
  server.stop();
  ServerProcess restored(onFile(folder.file("copy.db")));
  ProtocolClient reader(restored.port(), "backup-owner");
  const std::string last = "b" + std::to_string(before[0] - 1) + "-0";
  EXPECT_EQ(reader.getRow("backup", "t", Writers::partition(0), last).code, kOk);
}

TEST(StoreBackupTest, RefusesWhatItMustNotOverwriteAndWhatIsNoStore) {
  TemporaryDirectory folder;
  {
    ServerProcess server(onFile(folder.file("store.db")));
    makeTable(server.port());
  }
  std::ofstream(folder.file("kept.db")) << "an older copy";
  std::ofstream(folder.file("junk.db")) << "not a database at all";
  const std::string store = folder.file("store.db");
#ifdef VELA_TESTS_ON_POSTGRESQL
  const std::string postgresStores =
      "postgresql:// stores are backed up and checked with their database's own tools";
#else
  const std::string postgresStores = "this build has no storage backend for postgresql:// locations";
#endif
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      // An existing copy is left alone unless --force is given.
      {"backup --db " + store + " --to " + folder.file("kept.db"),
       folder.file("kept.db") + " exists; --force replaces it"},
      {"backup --db " + store + " --to " + store + " --force", store + " is the store itself"},
      {"backup --db " + folder.file("none.db") + " --to " + folder.file("x.db"),
       "no store at " + folder.file("none.db")},
      {"backup --db " + folder.file("junk.db") + " --to " + folder.file("x.db"),
       folder.file("junk.db") + " is not a velatable-server store"},
      {"backup --db " + store + " --to " + folder.file("no/such/folder.db"),
       "cannot make a file beside " + folder.file("no/such/folder.db")},
      {"check --db " + folder.file("none.db"), "no store at " + folder.file("none.db")},
      {"check --db " + folder.file("junk.db"),
       "cannot check " + folder.file("junk.db") + ": sqlite prepare: file is not a database"},
      // PostgreSQL has its own tools (or, in a build without it, no
      // backend); the URI's password is never echoed.
      {"backup --db postgresql://u:secret@nowhere/db --to " + folder.file("x.db"), postgresStores},
      {"check --db 'postgresql://u:secret@nowhere/db'", postgresStores},
  };
  for (const auto& c : cases) {
    const CommandRun run = runTool(c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments;
    EXPECT_EQ(run.output.find("secret"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("velatable-server: " + c.message), std::string::npos)
        << c.arguments << "\n" << run.output;
  }
  EXPECT_EQ(contents(folder.file("kept.db")), "an older copy");
  EXPECT_EQ(runCommand("ls " + folder.path()).output, "junk.db\nkept.db\nstore.db\n");

  const CommandRun replaced = runTool("backup --db " + store + " --to " + folder.file("kept.db") +
                                   " --force");
  EXPECT_EQ(replaced.status, 0) << replaced.output;
  EXPECT_EQ(runTool("check --db " + folder.file("kept.db")).status, 0);
}

TEST(StoreBackupTest, CheckReportsADamagedStore) {
  TemporaryDirectory folder;
  ASSERT_NO_FATAL_FAILURE(fillStore(folder.file("store.db"), 200));
  // Garbage over the middle of the file: pages of the rows' tree.
  std::string bytes = contents(folder.file("store.db"));
  ASSERT_GT(bytes.size(), 8u * 4096);
  for (std::size_t at = 4 * 4096; at < 6 * 4096; ++at) bytes[at] = static_cast<char>(at * 7);
  std::ofstream(folder.file("store.db"), std::ios::binary) << bytes;

  const CommandRun check = runTool("check --db " + folder.file("store.db"));
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.output.find("integrity: ok"), std::string::npos) << check.output;
}

TEST(StoreBackupTest, FullDiskLeavesTheStoreAsItWasAndNoPartialCopy) {
  TemporaryDirectory folder;
  ASSERT_NO_FATAL_FAILURE(fillStore(folder.file("store.db"), 400));
  const std::string store = contents(folder.file("store.db"));
  ASSERT_GT(store.size(), 128u * 1024);
  // A disk too small for the copy: a tmpfs of 64 KiB in a mount namespace
  // of this command alone.
  const std::string disk = folder.file("small");
  const CommandRun run = runCommand(
      "mkdir " + disk + " && unshare --mount sh -c 'mount -t tmpfs -o size=64k tmpfs " + disk +
      " || exit 77; " + ServerProcess::defaultExecutable() + " backup --db " +
      folder.file("store.db") + " --to " + disk + "/copy.db; status=$?; echo left:; ls -A " + disk +
      "; exit $status'");
  if (run.status == 77) GTEST_SKIP() << "cannot mount a small file system here: " << run.output;
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("database or disk is full (the store is unchanged; no copy was left)"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.substr(run.output.find("left:")), "left:\n")
      << "a file was left on the full disk:\n" << run.output;
  EXPECT_EQ(contents(folder.file("store.db")), store);
  EXPECT_EQ(runTool("check --db " + folder.file("store.db")).status, 0);
}

}  // namespace
}  // namespace testing
}  // namespace vela
