// The ops the RADOS store is made of: reading an object (its xattrs and some
// of its omap, with the version it had), and the multi-object commit
// protocol of docs/decisions/0023: intents, locks, the commit point, roll
// forward and abort, and the resolution of a lock that a reader or a unit
// meets. Every op goes through an AioCompletion, whose version is the op's
// own (the IoCtx's "last version" is shared between threads).
#pragma once

#include <rados/librados.hpp>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vela {
namespace server {
namespace rados {

inline librados::bufferlist bytes(const std::string& text) {
  librados::bufferlist list;
  list.append(text);
  return list;
}

// What a unit writes to one object, as its intent keeps it.
struct ObjectWrites {
  std::map<std::string, std::optional<std::string>> omap;  // nullopt: removed
  std::map<std::string, std::string> xattrs;
  bool tableObject = false;  // rolled forward after every other object
  bool created = false;      // absent when read: its lock made it, and an abort removes it
};
std::string encodeWrites(const ObjectWrites& writes);
ObjectWrites decodeWrites(const std::string& bytes);

// An object as one read found it.
struct ObjectState {
  bool exists = false;
  uint64_t version = 0;
  std::map<std::string, std::string> xattrs;
  std::map<std::string, std::string> omap;  // the keys or the page asked for
  bool more = false;                        // a page: keys past it remain
  std::string lastStored;                   // a page: its last key as stored, to go on after

  std::string lock() const;
  std::string xattr(const std::string& name) const;
  int64_t number(const std::string& name) const;  // 0 when unset
};

// What an object read asks for beside the xattrs.
struct OmapRequest {
  enum Kind { None, Keys, Page } kind = None;
  std::set<std::string> keys;
  std::string after;   // a page: keys after this one
  std::string prefix;  // a page: keys that begin with it
  uint64_t max = 0;
  bool withEmpty = false;  // a page: the key "" too (no key is after none)
  std::optional<uint64_t> version;  // refused (-ERANGE) unless the object is at it
  // false: only the xattrs named in dataXattrs (Priors.h), not the prior
  // records, which readPriors fetches when a read needs them
  bool priors = true;
};

// A unit lost a race: something it read changed before its commit point.
// It runs again from the start.
class UnitConflict : public std::runtime_error {
 public:
  UnitConflict() : std::runtime_error("a concurrent unit changed what this one read") {}
};

// Test hook: with VELA_RADOS_EXIT_AT=N the process exits (as kill -9 would
// leave it) when it reaches step N of a commit (CommitStep).
enum class CommitStep : int {
  IntentWritten = 1,
  Locked = 2,
  Committed = 3,
  RolledForwardOne = 4,
  RolledForward = 5,
  Listed = 6,  // the intent list's entry written, the intent not yet
};
// With VELA_RADOS_EXIT_IN=KIND as well, only in a unit of that kind (a
// split's steps say theirs: split-start, split-move, split-end); a writer
// thread's kind is cleared as each unit begins.
void maybeExitAt(CommitStep step);
void setUnitKind(const char* kind);

class Objects {
 public:
  explicit Objects(librados::IoCtx& pool) : pool_(pool) {}
  // Waits for the ops sent without waiting (forgetIntent).
  ~Objects();
  Objects(const Objects&) = delete;
  Objects& operator=(const Objects&) = delete;

  // -ERANGE when request.version is set and stale; throws StoreUnavailable
  // for a cluster that does not answer in time.
  int read(const std::string& object, const OmapRequest& request, ObjectState& state);
  // Several reads sent at once and waited for together: one round trip.
  // codes[i] and states[i] as read(reads[i]) would give them.
  void readMany(const std::vector<std::pair<std::string, OmapRequest>>& reads,
                std::vector<ObjectState>& states, std::vector<int>& codes);
  // Adds the prior records (Priors.h) of object, as it was at version, to
  // state: -ERANGE when it has changed since, -ENOENT when it is gone.
  int readPriors(const std::string& object, uint64_t version, ObjectState& state);
  // Runs op on object; its code (0, -ECANCELED, ...), StoreUnavailable as read.
  int write(const std::string& object, librados::ObjectWriteOperation& op);

  // The commit of a unit that read (object -> state seen) and wrote writes:
  // one guarded op when that is one object, the intent protocol otherwise.
  // Throws UnitConflict when the unit must run again.
  void commit(const std::map<std::string, ObjectState>& read,
              const std::map<std::string, ObjectWrites>& writes, const std::string& intentName);

  // Finishes the unit whose intent locked an object: rolls it forward when
  // committed, aborts it when aborted or pending past its lease; waits for
  // a pending one within its lease. waitForPending false: returns at once
  // for a pending intent (false), as a reader that reads a locked object as
  // it is does. True when the lock is gone.
  bool resolve(const std::string& object, const std::string& intentName, bool waitForPending);

  // What the sweeper did with an intent of the intent list (Sweeper.h).
  enum class Abandoned {
    Gone,      // no such intent (finished, or never written)
    Finished,  // rolled forward or aborted, its locks cleared, removed
    Live,      // pending within its lease: its writer may still be at it
  };
  Abandoned finishAbandoned(const std::string& intentName);

  // Removes an intent's entry from the intent list once the intent is gone,
  // without waiting: a lost removal leaves an entry that the sweeper drops.
  void forgetIntent(const std::string& intentName);
  // Removes a finished intent (every lock of it gone) without waiting, then
  // its list entry: a crash or a lost op between leaves an entry, which the
  // sweeper drops or finishes as any other.
  void removeIntent(const std::string& intentName);

 private:
  struct Trailing {
    std::unique_ptr<librados::ObjectWriteOperation> op;
    librados::AioCompletion* completion;
  };
  void sendTrailing(const std::string& object, std::unique_ptr<librados::ObjectWriteOperation> op,
                    const std::string& intent);
  static void intentRemoved(librados::completion_t, void* arg);

  librados::IoCtx& pool_;
  std::mutex trailingMutex_;
  std::condition_variable trailingDone_;
  std::vector<Trailing> trailing_;  // sent without waiting, released once complete
  std::size_t removing_ = 0;         // intents' removals whose list entry is not sent yet
};

// The lease of a pending intent, after which anyone may abort it; a test
// may shorten it with VELA_RADOS_INTENT_LEASE=SECONDS.
constexpr int64_t kIntentLeaseSeconds = 30;
int64_t intentLeaseSeconds();

}  // namespace rados
}  // namespace server
}  // namespace vela
