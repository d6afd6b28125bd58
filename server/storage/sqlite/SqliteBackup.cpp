// A consistent copy of a SQLite store: every write committed before the
// copy's read transaction began, none after. The copy is written beside the
// target and renamed onto it once complete and on disk, so the target is
// either absent (or its old self) or whole; on a failure the partial copy is
// removed and the source is untouched.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "storage/StoreTools.h"
#include "storage/sqlite/Sqlite.h"
#include "storage/sqlite/SqliteTools.h"
#include "storage/sqlite/StoreFiles.h"

namespace vela {
namespace server {
namespace {

// The copy while it is written: a new empty file beside the target (so the
// final rename stays on one file system), removed unless kept.
class PartialCopy {
 public:
  explicit PartialCopy(const std::string& target) : path_(target + ".partial-XXXXXX") {
    const int descriptor = ::mkstemp(path_.data());
    if (descriptor < 0) {
      throw std::runtime_error("cannot make a file beside " + target + ": " +
                               std::strerror(errno));
    }
    ::close(descriptor);
  }
  ~PartialCopy() {
    if (kept_) return;
    ::unlink(path_.c_str());
    ::unlink((path_ + "-journal").c_str());
  }
  PartialCopy(const PartialCopy&) = delete;
  PartialCopy& operator=(const PartialCopy&) = delete;

  const std::string& path() const { return path_; }

  // Moves the finished copy onto target: link() refuses an existing target,
  // rename() replaces it in one step.
  void keepAs(const std::string& target, bool replace) {
    const int result = replace ? ::rename(path_.c_str(), target.c_str())
                               : ::link(path_.c_str(), target.c_str());
    if (result != 0) {
      if (errno == EEXIST) throw std::runtime_error(target + " exists; --force replaces it");
      throw std::runtime_error("cannot make " + target + ": " + std::strerror(errno));
    }
    if (!replace) ::unlink(path_.c_str());
    kept_ = true;
  }

 private:
  std::string path_;
  bool kept_ = false;
};

void checkTarget(const BackupRequest& request) {
  const std::optional<struct stat> target = fileStatus(request.target);
  if (!target) return;
  if (!request.replace) throw std::runtime_error(request.target + " exists; --force replaces it");
  const std::optional<struct stat> source = fileStatus(request.source);
  if (source && source->st_dev == target->st_dev && source->st_ino == target->st_ino) {
    throw std::runtime_error(request.target + " is the store itself");
  }
  if (!S_ISREG(target->st_mode)) throw std::runtime_error(request.target + " is not a file");
}

}  // namespace

void backupSqliteStore(const BackupRequest& request) {
  requireStoreFile(request.source);
  checkTarget(request);
  // Read-write without create: a missing store is not made, and a store in
  // WAL mode is read through its shared-memory index like any reader.
  Connection source(request.source, SQLITE_OPEN_READWRITE);
  source.execute("PRAGMA busy_timeout = 5000");
  try {
    Query layout = source.query("PRAGMA user_version");
    layout.step();
    if (layout.integer(0) < 1) {
      throw std::runtime_error(request.source + " is not a velatable-server store");
    }
  } catch (const StorageError& error) {
    throw std::runtime_error(request.source + " is not a velatable-server store: " + error.what());
  }
  PartialCopy copy(request.target);
  try {
    // One read transaction: the copy holds exactly what was committed when
    // it began, while the service goes on writing (WAL readers block no one).
    source.query("VACUUM INTO ?1").bind(1, copy.path()).run();
  } catch (const StorageError& error) {
    throw std::runtime_error("cannot back up " + request.source + " to " + request.target + ": " +
                             error.what() + " (the store is unchanged; no copy was left)");
  }
  // SQLite does not sync what VACUUM INTO wrote.
  syncToDisk(copy.path());
  copy.keepAs(request.target, request.replace);
  syncToDisk(folderOf(request.target));
}

}  // namespace server
}  // namespace vela
