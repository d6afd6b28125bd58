/*
 * Registers an SQLite VFS that hands calls to the default one and can simulate a power cut. For
 * main database and WAL files it logs, before each write or truncation, what would undo it; a sync
 * empties that file's log. Once armed, these three operations count down together, and when the
 * count is used up they fail until restoreAfterCut. That call undoes the logged changes newest
 * first, with the very last write only half undone in the torn mode. One mutex guards the log and
 * the countdown. Connections must be closed before restoring, as the files are changed behind
 * SQLite's back.
 */
#include "PowerLossVfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vela {
namespace server {
namespace testing {
namespace {

// One change not yet synced: what to put back to undo it.
struct Undo {
  uint64_t sequence;         // order across every file, for the torn mode
  int64_t offset;            // of the write (or of the truncation)
  std::string before;        // the bytes it covered that existed before
  int64_t sizeBefore;        // the file's size before
  int64_t length;            // bytes written (0 for a truncation)
};

struct FileState {
  // Oldest first; restoring walks it backwards.
  std::vector<Undo> undo;
};

struct Shared {
  // Guards files, sequence, armed and remaining. The two atomics are also read without it, by
  // powerIsOff and syncs.
  std::mutex mutex;
  std::map<std::string, FileState> files;  // by path
  uint64_t sequence = 0;
  bool armed = false;
  uint64_t remaining = 0;
  std::atomic<bool> off{false};
  std::atomic<uint64_t> syncs{0};
  sqlite3_vfs* real = nullptr;
  sqlite3_vfs vfs{};
  sqlite3_io_methods methods{};
};

// SQLite keeps pointers to vfs and methods, so they live in a static that never moves.
Shared& shared() {
  static Shared state;
  return state;
}

// SQLite allocates this as raw memory and knows it only as sqlite3_file, so base must come first
// and no constructor runs. That is why path is a pointer and vfsOpen sets every field. The real
// file's own structure follows directly behind.
struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real;
  std::string* path;  // null: not tracked (temporary files, the shm file)
};

sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }

// Counts one operation; false when the power is (now) off. Caller holds the mutex.
bool countOperation(Shared& s) {
  // Stays off even after disarm; only restoreAfterCut turns the power on again.
  if (s.off) return false;
  if (s.armed) {
    // With arm(2) two operations pass and the third turns the power off; with arm(0) the next one
    // does.
    if (s.remaining == 0) {
      s.off = true;
      return false;
    }
    --s.remaining;
  }
  return true;
}

int64_t fileSize(sqlite3_file* real) {
  sqlite3_int64 size = 0;
  real->pMethods->xFileSize(real, &size);
  return size;
}

// Returns only bytes that exist: 4096 asked at offset 8192 of a 10240-byte file gives 2048, and a
// range at or past the end gives none. putBack relies on that length.
std::string readRange(sqlite3_file* real, int64_t offset, int64_t length, int64_t size) {
  const int64_t available = std::max<int64_t>(0, std::min(length, size - offset));
  std::string bytes(static_cast<std::size_t>(available), '\0');
  if (available > 0) real->pMethods->xRead(real, bytes.data(), static_cast<int>(available), offset);
  return bytes;
}

// Frees the path but leaves the file's log in place, since restoring happens after the files are
// closed.
int shimClose(sqlite3_file* file) {
  auto* shim = reinterpret_cast<ShimFile*>(file);
  const int rc = shim->real->pMethods ? shim->real->pMethods->xClose(shim->real) : SQLITE_OK;
  delete shim->path;
  return rc;
}

// Reads go on working after the cut and see unsynced writes, which are already in the real file.
int shimRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return realOf(file)->pMethods->xRead(realOf(file), buffer, amount, offset);
}

int shimWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  auto* shim = reinterpret_cast<ShimFile*>(file);
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Untracked files neither use up the countdown nor get logged; they only fail once the power is
  // off.
  if (!shim->path) {
    if (s.off) return SQLITE_IOERR_WRITE;
    return shim->real->pMethods->xWrite(shim->real, data, amount, offset);
  }
  if (!countOperation(s)) return SQLITE_IOERR_WRITE;
  const int64_t size = fileSize(shim->real);
  // Logged before the real write, which would destroy the old bytes. Holding the mutex over both
  // keeps the sequence in the order the writes land.
  s.files[*shim->path].undo.push_back(
      {++s.sequence, offset, readRange(shim->real, offset, amount, size), size, amount});
  return shim->real->pMethods->xWrite(shim->real, data, amount, offset);
}

int shimTruncate(sqlite3_file* file, sqlite3_int64 size) {
  auto* shim = reinterpret_cast<ShimFile*>(file);
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!shim->path) {
    if (s.off) return SQLITE_IOERR_TRUNCATE;
    return shim->real->pMethods->xTruncate(shim->real, size);
  }
  if (!countOperation(s)) return SQLITE_IOERR_TRUNCATE;
  const int64_t before = fileSize(shim->real);
  // Saves the tail about to be cut off: from 8192 to 4096 bytes, the 4096 bytes at offset 4096. If
  // the file grows instead, the length is negative and nothing is saved. The final 0 marks a
  // truncation for putBack.
  s.files[*shim->path].undo.push_back(
      {++s.sequence, size, readRange(shim->real, size, before - size, before), before, 0});
  return shim->real->pMethods->xTruncate(shim->real, size);
}

int shimSync(sqlite3_file* file, int) {
  auto* shim = reinterpret_cast<ShimFile*>(file);
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!shim->path) return s.off ? SQLITE_IOERR_FSYNC : SQLITE_OK;
  if (!countOperation(s)) return SQLITE_IOERR_FSYNC;
  // Dropping the log is what makes the writes durable here; the real file is not synced, as only
  // logged changes are ever lost. A sync refused above leaves the log whole, so its writes can
  // still be undone.
  s.files[*shim->path].undo.clear();
  ++s.syncs;
  return SQLITE_OK;
}

int shimFileSize(sqlite3_file* file, sqlite3_int64* size) {
  return realOf(file)->pMethods->xFileSize(realOf(file), size);
}
int shimLock(sqlite3_file* file, int level) {
  return realOf(file)->pMethods->xLock(realOf(file), level);
}
int shimUnlock(sqlite3_file* file, int level) {
  return realOf(file)->pMethods->xUnlock(realOf(file), level);
}
int shimCheckReservedLock(sqlite3_file* file, int* out) {
  return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}
int shimFileControl(sqlite3_file* file, int op, void* argument) {
  return realOf(file)->pMethods->xFileControl(realOf(file), op, argument);
}
int shimSectorSize(sqlite3_file* file) {
  return realOf(file)->pMethods->xSectorSize(realOf(file));
}
int shimDeviceCharacteristics(sqlite3_file* file) {
  return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}
int shimShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return realOf(file)->pMethods->xShmMap(realOf(file), region, size, extend, out);
}
int shimShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return realOf(file)->pMethods->xShmLock(realOf(file), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* file) { realOf(file)->pMethods->xShmBarrier(realOf(file)); }
int shimShmUnmap(sqlite3_file* file, int deleteFlag) {
  return realOf(file)->pMethods->xShmUnmap(realOf(file), deleteFlag);
}
// No memory-mapped reads: every read goes through xRead.
int shimFetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  return SQLITE_OK;
}
int shimUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  Shared& s = shared();
  auto* shim = reinterpret_cast<ShimFile*>(file);
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  shim->path = nullptr;
  // SQLite calls xClose only when pMethods is set, so a failed open must leave it null.
  shim->base.pMethods = nullptr;
  const int rc = s.real->xOpen(s.real, name, shim->real, flags, outFlags);
  if (rc != SQLITE_OK) return rc;
  // A rollback journal is not among these, so its writes are neither counted nor lost in a cut.
  if (name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL))) shim->path = new std::string(name);
  shim->base.pMethods = &s.methods;
  return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDirectory) {
  Shared& s = shared();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.off) return SQLITE_IOERR_DELETE;
    // Without this, a new file of the same name would get the old one's bytes put back. Deletions
    // themselves are not undone.
    s.files.erase(name);
  }
  return s.real->xDelete(s.real, name, syncDirectory);
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return shared().real->xAccess(shared().real, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return shared().real->xFullPathname(shared().real, name, size, out);
}
int vfsRandomness(sqlite3_vfs*, int size, char* out) {
  return shared().real->xRandomness(shared().real, size, out);
}
int vfsSleep(sqlite3_vfs*, int microseconds) {
  return shared().real->xSleep(shared().real, microseconds);
}
int vfsCurrentTime(sqlite3_vfs*, double* out) {
  return shared().real->xCurrentTime(shared().real, out);
}
int vfsGetLastError(sqlite3_vfs*, int size, char* out) {
  return shared().real->xGetLastError(shared().real, size, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return shared().real->xCurrentTimeInt64(shared().real, out);
}

// Works through its own descriptor. On POSIX, closing it drops the process's locks on the file,
// another reason for no connection to be open.
void putBack(const std::string& path, const Undo& undo, bool tear) {
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return;  // deleted before the cut: nothing to put back
  int64_t keep = 0;    // bytes of the write left in place, from its start
  // A torn write of 4096 bytes keeps its first 2048. A truncation has length 0 and is undone
  // whole.
  if (tear && undo.length > 1) keep = undo.length / 2;
  const int64_t restoreFrom = undo.offset + keep;
  const int64_t beforeEnd = undo.offset + static_cast<int64_t>(undo.before.size());
  // When the write went past the old end there may be fewer saved bytes than keep, and the
  // subtraction below would wrap round.
  if (beforeEnd > restoreFrom) {
    const std::size_t skip = static_cast<std::size_t>(keep);
    if (::pwrite(fd, undo.before.data() + skip, undo.before.size() - skip, restoreFrom) < 0) {
      ::close(fd);
      throw std::runtime_error("cannot put back " + path);
    }
  }
  // Cuts off whatever the undone write had added to the file.
  if (!tear || undo.length == 0) {
    if (::ftruncate(fd, undo.sizeBefore) != 0) {
      ::close(fd);
      throw std::runtime_error("cannot truncate " + path);
    }
  } else if (undo.offset + keep > undo.sizeBefore) {
    // A torn write that grew the file keeps only the half that landed.
    if (::ftruncate(fd, std::max(undo.sizeBefore, undo.offset + keep)) != 0) {
      ::close(fd);
      throw std::runtime_error("cannot truncate " + path);
    }
  }
  ::close(fd);
}

}  // namespace

PowerLossVfs::PowerLossVfs() {
  Shared& s = shared();
  s.real = sqlite3_vfs_find(nullptr);
  if (!s.real) throw std::runtime_error("no default VFS");
  sqlite3_io_methods& m = s.methods;
  // Version 2 brings the shared memory methods that WAL needs, version 3 xFetch and xUnfetch.
  m.iVersion = 3;
  m.xClose = shimClose;
  m.xRead = shimRead;
  m.xWrite = shimWrite;
  m.xTruncate = shimTruncate;
  m.xSync = shimSync;
  m.xFileSize = shimFileSize;
  m.xLock = shimLock;
  m.xUnlock = shimUnlock;
  m.xCheckReservedLock = shimCheckReservedLock;
  m.xFileControl = shimFileControl;
  m.xSectorSize = shimSectorSize;
  m.xDeviceCharacteristics = shimDeviceCharacteristics;
  m.xShmMap = shimShmMap;
  m.xShmLock = shimShmLock;
  m.xShmBarrier = shimShmBarrier;
  m.xShmUnmap = shimShmUnmap;
  m.xFetch = shimFetch;
  m.xUnfetch = shimUnfetch;
  sqlite3_vfs& v = s.vfs;
  v.iVersion = 2;
  // Room for the shim and, behind it, the real file's structure, as vfsOpen lays them out.
  v.szOsFile = static_cast<int>(sizeof(ShimFile)) + s.real->szOsFile;
  v.mxPathname = s.real->mxPathname;
  v.zName = kName;
  v.xOpen = vfsOpen;
  v.xDelete = vfsDelete;
  v.xAccess = vfsAccess;
  v.xFullPathname = vfsFullPathname;
  v.xRandomness = vfsRandomness;
  v.xSleep = vfsSleep;
  v.xCurrentTime = vfsCurrentTime;
  v.xGetLastError = vfsGetLastError;
  v.xCurrentTimeInt64 = vfsCurrentTimeInt64;
  // The 0 keeps it from becoming the default, so only connections that ask for kName use it.
  if (sqlite3_vfs_register(&v, 0) != SQLITE_OK) throw std::runtime_error("cannot register VFS");
}

// The first call registers the VFS, so it must come before a database is opened under kName.
PowerLossVfs& PowerLossVfs::instance() {
  static PowerLossVfs vfs;
  return vfs;
}

// The power goes off at the counted operation, not here: after arm(0) powerIsOff stays false until
// the next one. Calling again replaces the count.
void PowerLossVfs::arm(uint64_t operations) {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.armed = true;
  s.remaining = operations;
}

void PowerLossVfs::disarm() {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.armed = false;
}

bool PowerLossVfs::powerIsOff() const { return shared().off; }

uint64_t PowerLossVfs::syncs() const { return shared().syncs; }

void PowerLossVfs::restoreAfterCut(Cut mode) {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Sequences start at 1 and are shared by all files, so at most one change in the whole store is
  // torn, and 0 matches none.
  uint64_t last = 0;
  for (const auto& file : s.files)
    for (const Undo& undo : file.second.undo) last = std::max(last, undo.sequence);
  for (const auto& file : s.files) {
    const std::vector<Undo>& undo = file.second.undo;
    // Newest first matters when one place was written twice: for A, then B, then C the log holds A
    // and B, and only undoing B before A ends with A.
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
      putBack(file.first, *it, mode == Cut::TearLastWrite && it->sequence == last);
    }
  }
  // The syncs count is not reset, so callers compare it before and after.
  s.files.clear();
  s.armed = false;
  s.off = false;
}

}  // namespace testing
}  // namespace server
}  // namespace vela
