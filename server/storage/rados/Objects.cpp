#include "storage/rados/Objects.h"

#include "storage/rados/Priors.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "storage/Storage.h"
#include "storage/rados/Layout.h"
#include "storage/rados/Priors.h"
#include "storage/rados/RadosCluster.h"

namespace vela {
namespace server {
namespace rados {
namespace {


void appendU32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void appendText(std::string& out, const std::string& text) {
  appendU32(out, static_cast<uint32_t>(text.size()));
  out += text;
}

struct Cursor {
  const std::string& bytes;
  std::size_t at = 0;

  uint32_t u32() {
    if (at + 4 > bytes.size()) throw std::runtime_error("an intent's writes are cut short");
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    at += 4;
    return value;
  }
  char byte() {
    if (at >= bytes.size()) throw std::runtime_error("an intent's writes are cut short");
    return bytes[at++];
  }
  std::string text() {
    const uint32_t size = u32();
    if (at + size > bytes.size()) throw std::runtime_error("an intent's writes are cut short");
    std::string out = bytes.substr(at, size);
    at += size;
    return out;
  }
};

bool timedOut(int code) { return code == -ETIMEDOUT || code == -EAGAIN || code == -ENOTCONN; }

[[noreturn]] void unavailable(int code) {
  throw StoreUnavailable("the RADOS cluster did not answer in time: " + radosError(code));
}

int64_t nowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

void addWrites(librados::ObjectWriteOperation& op, const ObjectWrites& writes) {
  std::map<std::string, librados::bufferlist> sets;
  std::set<std::string> removes;
  for (const auto& [key, value] : writes.omap) {
    if (value) {
      sets[key] = bytes(*value);
    } else {
      removes.insert(key);
    }
  }
  if (!removes.empty()) op.omap_rm_keys(removes);
  if (!sets.empty()) op.omap_set(sets);
  for (const auto& [name, value] : writes.xattrs) op.setxattr(name.c_str(), bytes(value));
}

// Ops sent at once and waited for together.
class Batch {
 public:
  explicit Batch(librados::IoCtx& pool) : pool_(pool) {}
  ~Batch() {
    for (auto& sent : sent_) sent.completion->release();
  }
  void send(const std::string& object, std::unique_ptr<librados::ObjectWriteOperation> op) {
    librados::AioCompletion* completion = librados::Rados::aio_create_completion();
    pool_.aio_operate(object, completion, op.get());
    sent_.push_back({object, std::move(op), completion});
  }
  // object -> code, once every op is done.
  std::map<std::string, int> wait() {
    std::map<std::string, int> codes;
    for (auto& sent : sent_) {
      sent.completion->wait_for_complete();
      codes[sent.object] = sent.completion->get_return_value();
    }
    return codes;
  }

 private:
  struct Sent {
    std::string object;
    std::unique_ptr<librados::ObjectWriteOperation> op;
    librados::AioCompletion* completion;
  };
  librados::IoCtx& pool_;
  std::vector<Sent> sent_;
};

// The objects of an intent with their writes; nullopt when it is gone.
struct Intent {
  std::string state;
  int64_t made = 0;
  std::map<std::string, ObjectWrites> objects;
};

std::optional<Intent> readIntent(Objects& objects, const std::string& name) {
  Intent intent;
  std::string after;
  for (;;) {
    OmapRequest page;
    page.kind = OmapRequest::Page;
    page.after = after;
    page.max = 512;
    ObjectState state;
    const int code = objects.read(name, page, state);
    if (code == -ENOENT) return std::nullopt;
    if (code < 0) throw std::runtime_error("cannot read the intent " + name + ": " + radosError(code));
    intent.state = state.xattr("state");
    intent.made = state.number("made");
    for (const auto& [object, writes] : state.omap) intent.objects[object] = decodeWrites(writes);
    if (!state.more || state.lastStored.empty()) return intent;
    after = state.lastStored;
  }
}

std::unique_ptr<librados::ObjectWriteOperation> guardedOnLock(const std::string& intentName) {
  auto op = std::make_unique<librados::ObjectWriteOperation>();
  op->cmpxattr("lock", LIBRADOS_CMPXATTR_OP_EQ, bytes(intentName));
  return op;
}

// Every object rolled forward (or, aborted, unlocked), then the intent removed.
// background: the intent's removal is not waited for (the writer's own
// commit, which answers its work once every object is rolled forward).
void finish(Objects& objects, librados::IoCtx& pool, const std::string& intentName,
            const std::map<std::string, ObjectWrites>& writes, bool committed, bool background = false) {
  for (const bool tables : {false, true}) {
    Batch batch(pool);
    for (const auto& [object, objectWrites] : writes) {
      if (objectWrites.tableObject != tables) continue;
      auto op = guardedOnLock(intentName);
      if (committed) {
        addWrites(*op, objectWrites);
      } else if (objectWrites.created) {
        // Made by the lock alone (a split's new range, say): gone with it.
        op->remove();
        batch.send(object, std::move(op));
        continue;
      }
      op->setxattr("lock", bytes(""));
      batch.send(object, std::move(op));
    }
    for (const auto& [object, code] : batch.wait()) {
      // -ECANCELED: done already, by another; -ENOENT: an aborted lock's object.
      if (code < 0 && code != -ECANCELED && code != -ENOENT) {
        if (timedOut(code)) unavailable(code);
        throw std::runtime_error("cannot roll " + object + " forward: " + radosError(code));
      }
    }
    if (committed && !tables) maybeExitAt(CommitStep::RolledForwardOne);
  }
  if (committed) maybeExitAt(CommitStep::RolledForward);
  if (background) {
    objects.removeIntent(intentName);
    return;
  }
  librados::ObjectWriteOperation remove;
  remove.remove();
  objects.write(intentName, remove);
  objects.forgetIntent(intentName);
}

// pending -> to, guarded; the state the intent is in afterwards.
std::string flip(Objects& objects, const std::string& intentName, const std::string& to) {
  librados::ObjectWriteOperation op;
  op.cmpxattr("state", LIBRADOS_CMPXATTR_OP_EQ, bytes("pending"));
  op.setxattr("state", bytes(to));
  const int code = objects.write(intentName, op);
  if (code == 0) return to;
  if (code == -ENOENT) return "";
  const std::optional<Intent> now = readIntent(objects, intentName);
  return now ? now->state : "";
}

}  // namespace

std::string encodeWrites(const ObjectWrites& writes) {
  std::string out;
  out += writes.tableObject ? '\1' : '\0';
  appendU32(out, static_cast<uint32_t>(writes.omap.size()));
  for (const auto& [key, value] : writes.omap) {
    appendText(out, key);
    out += value ? '\1' : '\0';
    if (value) appendText(out, *value);
  }
  appendU32(out, static_cast<uint32_t>(writes.xattrs.size()));
  for (const auto& [name, value] : writes.xattrs) {
    appendText(out, name);
    appendText(out, value);
  }
  out += writes.created ? '\1' : '\0';
  return out;
}

ObjectWrites decodeWrites(const std::string& bytes) {
  Cursor cursor{bytes};
  ObjectWrites writes;
  writes.tableObject = cursor.byte() == '\1';
  for (uint32_t n = cursor.u32(); n > 0; --n) {
    std::string key = cursor.text();
    if (cursor.byte() == '\1') {
      writes.omap[key] = cursor.text();
    } else {
      writes.omap[key] = std::nullopt;
    }
  }
  for (uint32_t n = cursor.u32(); n > 0; --n) {
    std::string name = cursor.text();
    writes.xattrs[name] = cursor.text();
  }
  // Intents of older builds end here.
  if (cursor.at < bytes.size()) writes.created = cursor.byte() == '\1';
  return writes;
}

std::string ObjectState::lock() const { return xattr("lock"); }

std::string ObjectState::xattr(const std::string& name) const {
  const auto found = xattrs.find(name);
  return found == xattrs.end() ? std::string() : found->second;
}

int64_t ObjectState::number(const std::string& name) const {
  const std::string text = xattr(name);
  return text.empty() ? 0 : std::stoll(text);
}

namespace {
thread_local const char* unitKind = nullptr;
}  // namespace

void setUnitKind(const char* kind) { unitKind = kind; }

void maybeExitAt(CommitStep step) {
  const char* in = std::getenv("VELA_RADOS_EXIT_IN");
  if (in && (!unitKind || std::strcmp(in, unitKind) != 0)) return;
  const char* text = std::getenv("VELA_RADOS_EXIT_AT");
  if (text && std::atoi(text) == static_cast<int>(step)) _exit(137);
}

int64_t intentLeaseSeconds() {
  static const int64_t lease = [] {
    const char* text = std::getenv("VELA_RADOS_INTENT_LEASE");
    return text && std::atoll(text) > 0 ? std::atoll(text) : kIntentLeaseSeconds;
  }();
  return lease;
}

namespace {

// One object read in flight: the op and where its answers land.
struct PendingRead {
  librados::ObjectReadOperation op;
  std::map<std::string, librados::bufferlist> attrs, values, empty;
  int attrsCode = 0, omapCode = 0, emptyCode = 0;
  // By name, each one allowed missing (the stat fails the op on no
  // object); all of them, the prior records too, when the read asks for them.
  std::vector<librados::bufferlist> named;
  std::vector<int> namedCodes;
  uint64_t size = 0;
  time_t mtime = 0;
  int statCode = 0;
  librados::AioCompletion* completion = nullptr;

  void send(librados::IoCtx& pool, const std::string& object, const OmapRequest& request, ObjectState& state) {
    if (request.version) op.assert_version(*request.version);
    const std::vector<std::string>& names = dataXattrs();
    if (request.priors) {
      op.getxattrs(&attrs, &attrsCode);
    } else {
      named.resize(names.size());
      namedCodes.assign(names.size(), 0);
      op.stat(&size, &mtime, &statCode);
      for (std::size_t i = 0; i < names.size(); ++i) {
        op.getxattr(names[i].c_str(), &named[i], &namedCodes[i]);
        op.set_op_flags2(LIBRADOS_OP_FLAG_FAILOK);
      }
    }
    if (request.kind == OmapRequest::Keys) {
      op.omap_get_vals_by_keys(request.keys, &values, &omapCode);
    } else if (request.kind == OmapRequest::Page) {
      op.omap_get_vals2(request.after, request.prefix, request.max, &values, &state.more, &omapCode);
      if (request.withEmpty) op.omap_get_vals_by_keys({std::string()}, &empty, &emptyCode);
    }
    completion = librados::Rados::aio_create_completion();
    pool.aio_operate(object, completion, &op, nullptr);
  }

  // The op's code; state filled when it is 0.
  int wait(ObjectState& state) {
    completion->wait_for_complete();
    const int code = completion->get_return_value();
    state.version = completion->get_version64();
    completion->release();
    completion = nullptr;
    state.exists = code == 0;
    if (code < 0) return code;
    for (auto& [name, value] : attrs) state.xattrs[name] = value.to_str();
    const std::vector<std::string>& names = dataXattrs();
    for (std::size_t i = 0; i < named.size(); ++i) {
      if (namedCodes[i] >= 0) state.xattrs[names[i]] = named[i].to_str();
    }
    if (!values.empty()) state.lastStored = values.rbegin()->first;
    for (auto& [key, value] : values) state.omap[key] = value.to_str();
    for (auto& [key, value] : empty) state.omap[key] = value.to_str();
    return 0;
  }
};

}  // namespace

int Objects::read(const std::string& object, const OmapRequest& request, ObjectState& state) {
  PendingRead read;
  read.send(pool_, object, request, state);
  const int code = read.wait(state);
  if (timedOut(code)) unavailable(code);
  return code;
}

void Objects::readMany(const std::vector<std::pair<std::string, OmapRequest>>& reads,
                       std::vector<ObjectState>& states, std::vector<int>& codes) {
  states.assign(reads.size(), ObjectState{});
  codes.assign(reads.size(), 0);
  std::vector<std::unique_ptr<PendingRead>> pending;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    pending.push_back(std::make_unique<PendingRead>());
    pending.back()->send(pool_, reads[i].first, reads[i].second, states[i]);
  }
  // Every one waited for before any time-out is thrown: their answers land here.
  int late = 0;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    codes[i] = pending[i]->wait(states[i]);
    if (timedOut(codes[i])) late = codes[i];
  }
  if (late != 0) unavailable(late);
}

int Objects::readPriors(const std::string& object, uint64_t version, ObjectState& state) {
  librados::ObjectReadOperation op;
  op.assert_version(version);
  std::map<std::string, librados::bufferlist> attrs;
  int attrsCode = 0;
  op.getxattrs(&attrs, &attrsCode);
  librados::AioCompletion* completion = librados::Rados::aio_create_completion();
  pool_.aio_operate(object, completion, &op, nullptr);
  completion->wait_for_complete();
  const int code = completion->get_return_value();
  completion->release();
  if (timedOut(code)) unavailable(code);
  if (code < 0) return code;
  for (auto& [name, value] : attrs) {
    if (name.compare(0, 6, "prior.") == 0) state.xattrs[name] = value.to_str();
  }
  return 0;
}

int Objects::write(const std::string& object, librados::ObjectWriteOperation& op) {
  librados::AioCompletion* completion = librados::Rados::aio_create_completion();
  pool_.aio_operate(object, completion, &op);
  completion->wait_for_complete();
  const int code = completion->get_return_value();
  completion->release();
  if (timedOut(code)) unavailable(code);
  return code;
}

void Objects::commit(const std::map<std::string, ObjectState>& read,
                     const std::map<std::string, ObjectWrites>& writes,
                     const std::string& intentName) {
  if (writes.empty()) return;
  // A unit that changes no catalog object does not lock the catalog objects
  // it only read (the namespace's owner, the table's id): every change that
  // could undo what it read there changes the table object too, which the
  // unit locks (a table is dropped in its table object; a namespace goes
  // only once it has no tables). Else every unit of a namespace would lock
  // its two catalog objects and units on different tables would serialize.
  const bool changesCatalog = std::any_of(writes.begin(), writes.end(), [](const auto& written) {
    return isCatalogObject(written.first);
  });
  std::map<std::string, ObjectWrites> all;
  for (const auto& [object, state] : read) {
    if (changesCatalog || !isCatalogObject(object)) all[object];
  }
  for (const auto& [object, objectWrites] : writes) {
    if (!read.count(object)) throw std::logic_error("a unit wrote " + object + " unread");
    all[object] = objectWrites;
  }
  const auto guardOn = [&](librados::ObjectWriteOperation& op, const std::string& object) {
    const ObjectState& seen = read.at(object);
    if (seen.exists) {
      op.assert_version(seen.version);
    } else {
      op.create(true);
    }
  };
  const auto conflict = [](int code) { return code == -ERANGE || code == -EEXIST || code == -ECANCELED; };

  if (all.size() == 1) {
    const std::string& object = all.begin()->first;
    librados::ObjectWriteOperation op;
    guardOn(op, object);
    addWrites(op, all.begin()->second);
    const int code = write(object, op);
    if (conflict(code)) throw UnitConflict();
    if (code < 0) throw std::runtime_error("cannot write " + object + ": " + radosError(code));
    return;
  }

  for (auto& [object, objectWrites] : all) objectWrites.created = !read.at(object).exists;

  // 1. Its entry in the intent list first, then the intent, whole, before
  // any lock names it: an intent that no entry names would be found by no
  // sweep, while an entry without its intent is dropped by the next.
  const int64_t listedAt = nowSeconds();
  {
    librados::ObjectWriteOperation listed;
    listed.omap_set({{intentName, bytes(std::to_string(listedAt))}});
    const int code = write(intentListObject(indexShardOf(intentName, kIntentShards)), listed);
    if (code < 0) throw std::runtime_error("cannot list the intent " + intentName + ": " + radosError(code));
  }
  maybeExitAt(CommitStep::Listed);
  librados::ObjectWriteOperation make;
  make.create(true);
  make.setxattr("state", bytes("pending"));
  make.setxattr("made", bytes(std::to_string(listedAt)));
  std::map<std::string, librados::bufferlist> entries;
  for (const auto& [object, objectWrites] : all) entries[object] = bytes(encodeWrites(objectWrites));
  make.omap_set(entries);
  const int madeCode = write(intentName, make);
  if (madeCode < 0) throw std::runtime_error("cannot write the intent " + intentName + ": " + radosError(madeCode));
  if (nowSeconds() - listedAt > intentLeaseSeconds()) {
    // So slow that a sweep may have dropped its entry as that of an intent
    // never made (the sweeper's test of an entry's age, Sweeper.cpp): taken
    // back, and the unit runs again.
    if (flip(*this, intentName, "aborted") == "aborted") finish(*this, pool_, intentName, all, false);
    throw UnitConflict();
  }
  maybeExitAt(CommitStep::IntentWritten);

  // 2. A lock on every object, each where the unit read it.
  Batch locks(pool_);
  for (const auto& [object, objectWrites] : all) {
    auto op = std::make_unique<librados::ObjectWriteOperation>();
    guardOn(*op, object);
    op->setxattr("lock", bytes(intentName));
    locks.send(object, std::move(op));
  }
  int failure = 0;
  for (const auto& [object, lockCode] : locks.wait()) {
    if (lockCode < 0 && (failure == 0 || conflict(failure))) failure = lockCode;
  }
  if (failure < 0) {
    if (flip(*this, intentName, "aborted") == "aborted") finish(*this, pool_, intentName, all, false);
    if (conflict(failure)) throw UnitConflict();
    if (timedOut(failure)) unavailable(failure);
    throw std::runtime_error("cannot lock for a unit: " + radosError(failure));
  }
  maybeExitAt(CommitStep::Locked);

  // 3. The commit point.
  std::string state;
  try {
    state = flip(*this, intentName, "committed");
  } catch (const StoreUnavailable& error) {
    throw CommitUnknown(std::string("the commit point of a unit went unanswered: ") + error.what());
  }
  if (state != "committed") {
    // Aborted past its lease by another, which cleared its locks.
    throw UnitConflict();
  }
  maybeExitAt(CommitStep::Committed);

  // 4, 5. Rolled forward, the table objects last; the intent removed.
  finish(*this, pool_, intentName, all, true, true);
}

bool Objects::resolve(const std::string& object, const std::string& intentName,
                      bool waitForPending) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const std::optional<Intent> intent = readIntent(*this, intentName);
    if (!intent) {
      // Intents are removed only once their locks are gone: a stale lock.
      auto op = guardedOnLock(intentName);
      op->setxattr("lock", bytes(""));
      write(object, *op);
      return true;
    }
    if (intent->state == "committed" || intent->state == "aborted") {
      finish(*this, pool_, intentName, intent->objects, intent->state == "committed");
      return true;
    }
    if (nowSeconds() - intent->made > intentLeaseSeconds()) {
      flip(*this, intentName, "aborted");
      continue;
    }
    if (!waitForPending) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

Objects::Abandoned Objects::finishAbandoned(const std::string& intentName) {
  for (;;) {
    const std::optional<Intent> intent = readIntent(*this, intentName);
    if (!intent) return Abandoned::Gone;
    if (intent->state == "committed" || intent->state == "aborted") {
      finish(*this, pool_, intentName, intent->objects, intent->state == "committed");
      return Abandoned::Finished;
    }
    if (nowSeconds() - intent->made <= intentLeaseSeconds()) return Abandoned::Live;
    // Guarded: the writer's commit point, if it comes now, loses to it or
    // wins, and the next turn finishes what won.
    flip(*this, intentName, "aborted");
  }
}

void Objects::forgetIntent(const std::string& intentName) {
  auto op = std::make_unique<librados::ObjectWriteOperation>();
  op->omap_rm_keys({intentName});
  sendTrailing(intentListObject(indexShardOf(intentName, kIntentShards)), std::move(op), "");
}

namespace {
struct Removal {
  Objects* objects;
  std::string intent;
};
}  // namespace

void Objects::removeIntent(const std::string& intentName) {
  auto op = std::make_unique<librados::ObjectWriteOperation>();
  op->remove();
  {
    std::lock_guard<std::mutex> lock(trailingMutex_);
    ++removing_;
  }
  sendTrailing(intentName, std::move(op), intentName);
}

// On a librados thread: sends the entry's removal without waiting for it.
void Objects::intentRemoved(librados::completion_t completion, void* arg) {
  std::unique_ptr<Removal> removal(static_cast<Removal*>(arg));
  const int code = rados_aio_get_return_value(completion);
  if (code == 0 || code == -ENOENT) removal->objects->forgetIntent(removal->intent);
  std::lock_guard<std::mutex> lock(removal->objects->trailingMutex_);
  --removal->objects->removing_;
  removal->objects->trailingDone_.notify_all();
}

void Objects::sendTrailing(const std::string& object, std::unique_ptr<librados::ObjectWriteOperation> op,
                           const std::string& intent) {
  librados::AioCompletion* completion =
      intent.empty() ? librados::Rados::aio_create_completion()
                     : librados::Rados::aio_create_completion(new Removal{this, intent}, &Objects::intentRemoved);
  pool_.aio_operate(object, completion, op.get());
  std::lock_guard<std::mutex> lock(trailingMutex_);
  // The ones done by now are let go, so that the list stays as short as
  // the ops in flight.
  std::size_t kept = 0;
  for (Trailing& sent : trailing_) {
    if (sent.completion->is_complete()) {
      sent.completion->release();
    } else {
      trailing_[kept++] = std::move(sent);
    }
  }
  trailing_.erase(trailing_.begin() + static_cast<std::ptrdiff_t>(kept), trailing_.end());
  trailing_.push_back({std::move(op), completion});
}

Objects::~Objects() {
  std::unique_lock<std::mutex> lock(trailingMutex_);
  // An intent's removal sends its entry's removal when done.
  trailingDone_.wait(lock, [this] { return removing_ == 0; });
  for (Trailing& sent : trailing_) {
    sent.completion->wait_for_complete();
    sent.completion->release();
  }
}

}  // namespace rados
}  // namespace server
}  // namespace vela
