#include "storage/rados/RadosStorage.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <random>

#include "storage/UnitTransaction.h"
#include "storage/rados/Layout.h"
#include "storage/rados/Priors.h"
#include "storage/rados/RangeMap.h"
#include "storage/rados/Reads.h"
#include "storage/rados/Split.h"

namespace vela {
namespace server {
namespace rados {
namespace {

// Kept answers are spread over this many objects (a unit that keeps one
// locks its object), each with an expiry index ("e" keys) beside them ("a").
constexpr std::size_t kAnswerShards = 64;
// Runs of a unit that lost its race before it gives up.
constexpr int kAttempts = 200;

std::string hex(uint64_t value) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
  return buffer;
}

// Sixteen hex digits: expiry keys sort by time.
std::string fixedHex(int64_t value) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx",
                static_cast<unsigned long long>(std::max<int64_t>(0, value)));
  return buffer;
}

std::string answerKey(const AnswerKey& key) { return key.scope + '\0' + key.identity; }

std::size_t answerShard(const std::string& key) { return indexShardOf(key, kAnswerShards); }

// Its ReadTransaction calls go to the unit's one Reads, so that every
// object the unit read is guarded at its commit.
class RadosWriteTransaction : public UnitTransaction<Reads&> {
 public:
  RadosWriteTransaction(Objects& objects, Reads& reads, Reads::Writes& writes, uint64_t instance,
                        std::atomic<uint64_t>& sequence)
      : UnitTransaction<Reads&>(reads),
        objects_(objects),
        writes_(writes),
        instance_(instance),
        sequence_(sequence),
        reads_(reads) {}

  void insertNamespace(const std::string& name, const std::string& owner) override {
    reads_.load(namespacesObject(), {name});
    writes_[namespacesObject()].omap[name] = owner;
  }

  void deleteNamespace(const std::string& name) override {
    reads_.load(namespacesObject(), {name});
    writes_[namespacesObject()].omap[name] = std::nullopt;
  }

  void insertTable(const std::string& namespaceName, const std::string& tableName) override {
    const ObjectState root = reads_.load(rootObject());
    const int64_t id = root.number("tables") + 1;
    const std::string catalog = tablesObject(namespaceName);
    reads_.load(catalog, {tableName});
    const std::string table = tableObject(id);
    reads_.load(table);
    writes_[rootObject()].xattrs["tables"] = std::to_string(id);
    writes_[catalog].omap[tableName] = std::to_string(id);
    ObjectWrites& made = writes_[table];
    made.tableObject = true;
    made.xattrs["shards"] = std::to_string(kIndexShards);
    made.xattrs["change"] = "0";
    made.xattrs["rows"] = "0";
    made.xattrs["namespace"] = namespaceName;
    made.xattrs["name"] = tableName;
  }

  void deleteTable(int64_t tableId) override {
    const std::string table = tableObject(tableId);
    const ObjectState state = reads_.load(table);
    if (state.xattr("shards").empty() || state.number("dropped") != 0) return;
    dropping(tableId);
    const std::string catalog = tablesObject(state.xattr("namespace"));
    reads_.load(catalog, {state.xattr("name")});
    writes_[catalog].omap[state.xattr("name")] = std::nullopt;
    ObjectWrites& dropped = writes_[table];
    dropped.tableObject = true;
    dropped.xattrs["dropped"] = "1";
    dropped.xattrs["rows"] = "0";
    dropped.xattrs["change"] = std::to_string(state.number("change") + 1);
    // Its objects are removed by the sweeper once this commits (TableRemoval.h).
    const std::string id = std::to_string(tableId);
    reads_.load(droppedObject(), {id});
    writes_[droppedObject()].omap[id] = std::string();
  }

  std::string newEntityTag() override { return hex(instance_) + "-" + hex(++sequence_); }

  bool insert(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
              std::optional<int32_t> schemaVersion) override {
    if (stored(row)) return false;
    write(row, encodeRow({etag, schemaVersion, fieldsJson}), +1);
    return true;
  }

  void put(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
           std::optional<int32_t> schemaVersion) override {
    const bool existed = stored(row).has_value();
    write(row, encodeRow({etag, schemaVersion, fieldsJson}), existed ? 0 : +1);
  }

  void replaceFields(const RowAddress& row, const std::string& etag,
                     const std::string& fieldsJson) override {
    const std::optional<StoredRow> old = stored(row);
    if (!old) return;
    write(row, encodeRow({etag, old->schemaVersion, fieldsJson}), 0);
  }

  // Row by row as the defaults go, but with every key of the batch read
  // first, one op per partition, instead of a round trip per row.
  std::optional<std::size_t> insertBatch(int64_t tableId, const std::vector<BatchRow>& rows,
                                         std::optional<int32_t> schemaVersion) override {
    readAhead(tableId, rows);
    return WriteTransaction::insertBatch(tableId, rows, schemaVersion);
  }

  std::optional<UpdateRefusal> updateBatch(int64_t tableId, const std::vector<BatchRow>& rows) override {
    readAhead(tableId, rows);
    return WriteTransaction::updateBatch(tableId, rows);
  }

  void removeBatch(int64_t tableId, const std::string& partition,
                   const std::vector<std::string>& rowKeys) override {
    reads_.load(tableObject(tableId));
    reads_.load(partitionObject(tableId, partition), {rowKeys.begin(), rowKeys.end()});
    WriteTransaction::removeBatch(tableId, partition, rowKeys);
  }

  void remove(const RowAddress& row) override {
    if (!stored(row)) return;
    changing(row.tableId);
    const std::string object = rowObject(row);
    writes_[object].omap[row.rowKey] = std::nullopt;
    dataObjects_[object] = row.tableId;
    countedInRange(row, object, -1);
    counted(row.tableId, row.partition, -1);
  }

  std::optional<KeptAnswer> keptAnswer(const AnswerKey& key, int64_t now) override {
    const std::string name = answerKey(key);
    const std::string object = answersObject(answerShard(name));
    answersSeen_ = object;
    const ObjectState state = reads_.load(object, {"a" + name});
    const auto found = state.omap.find("a" + name);
    if (found == state.omap.end()) return std::nullopt;
    const std::vector<std::string> texts = decodeTexts(found->second);
    if (texts.size() != 5) throw std::runtime_error("a kept answer of an unknown form");
    if (std::stoll(texts[4]) <= now) return std::nullopt;
    return KeptAnswer{texts[0], texts[1], std::stoll(texts[2]), texts[3]};
  }

  void keepAnswer(const AnswerKey& key, const KeptAnswer& answer, int64_t now,
                  int64_t expiresAt) override {
    const std::string name = answerKey(key);
    const std::string object = answersObject(answerShard(name));
    answersSeen_ = object;
    const ObjectState state = reads_.load(object, {"a" + name});
    ObjectWrites& writes = writes_[object];
    const auto old = state.omap.find("a" + name);
    if (old != state.omap.end()) {
      const std::vector<std::string> texts = decodeTexts(old->second);
      if (texts.size() == 5 && std::stoll(texts[4]) > now) {
        throw std::runtime_error("an answer is kept for this request identity already");
      }
      if (texts.size() == 5) writes.omap["e" + fixedHex(std::stoll(texts[4])) + name] = std::nullopt;
    }
    writes.omap["a" + name] = encodeTexts({answer.operation, answer.requestHash,
                                           std::to_string(answer.status), answer.body,
                                           std::to_string(expiresAt)});
    writes.omap["e" + fixedHex(expiresAt) + name] = std::string();
  }

  // On the answers object this unit touches already, so that forgetting
  // adds no object to the unit; every object is swept by its own writes.
  void forgetExpiredAnswers(int64_t now, int64_t most) override {
    if (answersSeen_.empty() || most <= 0) return;
    const ObjectState state = pageOf(answersSeen_, static_cast<uint64_t>(most));
    ObjectWrites& writes = writes_[answersSeen_];
    for (const auto& [key, value] : state.omap) {
      if (key.compare(0, 17, "e" + fixedHex(now)) >= 0) break;
      writes.omap[key] = std::nullopt;
      writes.omap["a" + key.substr(17)] = std::nullopt;
    }
  }

  // One step of a split of the partition's ranges (Split.h); true when
  // another is due.
  bool splitStep(int64_t tableId, const std::string& partition) {
    const ObjectState table = reads_.load(tableObject(tableId));
    if (table.xattr("shards").empty() || table.number("dropped") != 0) return false;
    const SplitStep step = rados::splitStep(reads_, writes_, tableId, partition, splitRows());
    if (step.written.empty()) return false;
    changing(tableId);
    for (const std::string& object : step.written) dataObjects_[object] = tableId;
    return step.more;
  }

  // The partitions this unit left with a range past the split threshold.
  const std::set<std::pair<int64_t, std::string>>& oversized() const { return oversized_; }

  // Stamps every data object written with its table's new counter, for the
  // readers' cuts; called once the unit's work and its sizes are done.
  void stamp() {
    for (const auto& [object, tableId] : dataObjects_) {
      const auto counter = newCounters_.find(tableId);
      if (counter == newCounters_.end()) continue;
      writes_[object].xattrs["stamp"] = std::to_string(counter->second);
      keepPriors(reads_, object, counter->second, writes_[object]);
    }
  }

 protected:
  void bumpChangeCounter(int64_t tableId) override {
    const std::string table = tableObject(tableId);
    const ObjectState state = reads_.load(table);
    const int64_t next = state.number("change") + 1;
    ObjectWrites& writes = writes_[table];
    writes.tableObject = true;
    writes.xattrs["change"] = std::to_string(next);
    newCounters_[tableId] = next;
  }

  void beginUndoable() override {
    saved_.push_back({writes_, dataObjects_, newCounters_, answersSeen_, rangeChanges_});
  }
  void endUndoable() override { saved_.pop_back(); }
  void undo() override {
    Saved& saved = saved_.back();
    writes_ = saved.writes;
    dataObjects_ = saved.dataObjects;
    newCounters_ = saved.newCounters;
    answersSeen_ = saved.answersSeen;
    rangeChanges_ = saved.rangeChanges;
    saved_.pop_back();
  }

  void writePartitionSizes(const SizeChanges& changes) override {
    std::map<int64_t, int64_t> tableChanges;
    for (const auto& [where, rows] : changes) {
      const auto& [tableId, partition] = where;
      const std::string object = partitionObject(tableId, partition);
      const ObjectState part = reads_.load(object);
      const int64_t partRows = part.number("rows") + rows;
      ObjectWrites& partWrites = writes_[object];
      partWrites.xattrs["rows"] = std::to_string(partRows);
      partWrites.xattrs["partition"] = partition;
      dataObjects_[object] = tableId;
      const ObjectState table = reads_.load(tableObject(tableId));
      const std::size_t shards = static_cast<std::size_t>(table.number("shards"));
      const std::string index = indexShardObject(tableId, indexShardOf(partition, shards));
      reads_.load(index, {partition});
      writes_[index].omap[partition] =
          partRows > 0 ? std::optional<std::string>(std::to_string(partRows)) : std::nullopt;
      dataObjects_[index] = tableId;
      tableChanges[tableId] += rows;
      const auto map = maps_.find(object);
      const bool split = map != maps_.end() && map->second.split();
      if (!split && partRows > splitRows()) oversized_.insert({tableId, partition});
    }
    for (const auto& [object, change] : rangeChanges_) {
      if (change.rows == 0) continue;
      const int64_t rows = reads_.load(object).number("rangeRows") + change.rows;
      writes_[object].xattrs["rangeRows"] = std::to_string(rows);
      if (rows > splitRows()) oversized_.insert({change.tableId, change.partition});
    }
    for (const auto& [tableId, rows] : tableChanges) {
      const std::string table = tableObject(tableId);
      const ObjectState state = reads_.load(table);
      ObjectWrites& writes = writes_[table];
      writes.tableObject = true;
      writes.xattrs["rows"] = std::to_string(state.number("rows") + rows);
    }
  }

 private:
  // Rows counted in the ranges of split partitions, by range object.
  struct RangeChange {
    int64_t tableId = 0;
    std::string partition;
    int64_t rows = 0;
  };

  struct Saved {
    Reads::Writes writes;
    std::map<std::string, int64_t> dataObjects;
    std::map<int64_t, int64_t> newCounters;
    std::string answersSeen;
    std::map<std::string, RangeChange> rangeChanges;
  };

  void readAhead(int64_t tableId, const std::vector<BatchRow>& rows) {
    std::map<std::string, std::set<std::string>> keys;
    for (const BatchRow& row : rows) keys[partitionObject(tableId, row.partition)].insert(row.rowKey);
    reads_.load(tableObject(tableId));
    for (const auto& [object, objectKeys] : keys) reads_.load(object, objectKeys);
  }

  std::optional<StoredRow> stored(const RowAddress& row) {
    const ObjectState table = reads_.load(tableObject(row.tableId));
    if (table.xattr("shards").empty() || table.number("dropped") != 0) {
      // Dropped after this unit found its id in the catalog: run it again.
      reads_.recheckCatalog();
      throw std::runtime_error("no table " + std::to_string(row.tableId));
    }
    // One op for a partition of one range: its map comes with the key.
    const std::string base = partitionObject(row.tableId, row.partition);
    ObjectState state = reads_.load(base, {row.rowKey});
    const RangeMap& map = maps_.emplace(base, RangeMap::of(state, base)).first->second;
    // A split under way, perhaps of an instance that died: this one goes on with it.
    if (!state.xattr("split").empty()) oversized_.insert({row.tableId, row.partition});
    const std::string object = map.objectFor(row.rowKey);
    if (object != base) state = reads_.load(object, {row.rowKey});
    const auto found = state.omap.find(row.rowKey);
    if (found == state.omap.end()) return std::nullopt;
    return decodeRow(found->second);
  }

  void write(const RowAddress& row, std::string bytes, int64_t added) {
    changing(row.tableId);
    const std::string object = rowObject(row);
    writes_[object].omap[row.rowKey] = std::move(bytes);
    writes_[object].xattrs["partition"] = row.partition;
    dataObjects_[object] = row.tableId;
    countedInRange(row, object, added);
    counted(row.tableId, row.partition, added);
  }

  // The object that holds row's key, by the map stored(row) read: every
  // write of a row reads it first, and a split that moves the map between
  // makes this unit's commit refused (it read the partition object).
  std::string rowObject(const RowAddress& row) const {
    return maps_.at(partitionObject(row.tableId, row.partition)).objectFor(row.rowKey);
  }

  void countedInRange(const RowAddress& row, const std::string& object, int64_t added) {
    if (added == 0 || !maps_.at(partitionObject(row.tableId, row.partition)).split()) return;
    RangeChange& change = rangeChanges_[object];
    change.tableId = row.tableId;
    change.partition = row.partition;
    change.rows += added;
  }

  ObjectState pageOf(const std::string& object, uint64_t most) {
    // The expiry keys, oldest first; read through the unit's cache so that
    // the commit guards them.
    reads_.load(object);
    OmapRequest request;
    request.kind = OmapRequest::Page;
    request.prefix = "e";
    request.max = most;
    const auto seen = reads_.seen().find(object);
    if (seen != reads_.seen().end() && seen->second.exists) request.version = seen->second.version;
    ObjectState state;
    const int code = objects_.read(object, request, state);
    if (code == -ERANGE) throw UnitConflict();
    if (code < 0 && code != -ENOENT) throw std::runtime_error("cannot read " + object + ": " + radosError(code));
    return state;
  }

  Objects& objects_;
  Reads::Writes& writes_;
  uint64_t instance_;
  std::atomic<uint64_t>& sequence_;
  Reads& reads_;
  std::map<std::string, int64_t> dataObjects_;  // written data objects -> their table
  std::map<int64_t, int64_t> newCounters_;      // tables -> the counter this unit gives them
  std::string answersSeen_;
  std::map<std::string, RangeMap> maps_;              // partition objects -> their ranges, as read
  std::map<std::string, RangeChange> rangeChanges_;   // range objects -> rows added
  std::set<std::pair<int64_t, std::string>> oversized_;
  std::vector<Saved> saved_;
};

}  // namespace

RadosStorage::RadosStorage(std::unique_ptr<RadosCluster> cluster, std::size_t writerCount)
    : cluster_(std::move(cluster)), objects_(cluster_->pool()) {
  const std::size_t writers = writerCount == 0 ? 16 : writerCount;
  for (std::size_t i = 0; i < writers; ++i) writers_.emplace_back([this] { writerLoop(); });
  splitter_ = std::thread([this] { splitterLoop(); });
  sweeper_ = std::make_unique<Sweeper>(objects_, cluster_->pool());
}

RadosStorage::~RadosStorage() {
  sweeper_.reset();
  {
    std::lock_guard<std::mutex> lock(splitsMutex_);
    stopping_ = true;
  }
  splitsChanged_.notify_all();
  splitter_.join();  // its step in the queue finishes first
  queue_.stop();
  for (std::thread& writer : writers_) writer.join();
}

void RadosStorage::read(const ReadWork& work) {
  Reads reads(objects_, Reads::Mode::Snapshot);
  work(reads);
}

void RadosStorage::submit(WriteWork work, WriteDone done) {
  queue_.push({std::move(work), std::move(done)});
}

void RadosStorage::split(int64_t tableId, const std::string& partition) {
  {
    std::lock_guard<std::mutex> lock(splitsMutex_);
    wanted_.insert({tableId, partition});
  }
  splitsChanged_.notify_all();
}

// One partition at a time, a step a unit in the queue among the writes. A
// unit of this instance that lost a race goes before the next step, for up
// to half a second: a long unit is not run again for each step, and a split
// still moves at least 1,000 rows a second under writers that keep losing.
void RadosStorage::splitterLoop() {
  for (;;) {
    std::pair<int64_t, std::string> next;
    {
      std::unique_lock<std::mutex> lock(splitsMutex_);
      splitsChanged_.wait(lock, [this] { return stopping_ || !wanted_.empty(); });
      if (stopping_) return;
      next = *wanted_.begin();
    }
    for (bool more = true; more;) {
      {
        std::unique_lock<std::mutex> lock(splitsMutex_);
        splitsChanged_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_ || losing_ == 0; });
        if (stopping_) return;
      }
      auto stepMore = std::make_shared<bool>(false);
      auto done = std::make_shared<std::promise<std::exception_ptr>>();
      std::future<std::exception_ptr> outcome = done->get_future();
      queue_.push({[next, stepMore](WriteTransaction& transaction) {
                     *stepMore = static_cast<RadosWriteTransaction&>(transaction).splitStep(next.first, next.second);
                   },
                   [done](std::exception_ptr failure) { done->set_value(failure); }});
      // A step that failed is taken up again by the next write past the threshold.
      more = !outcome.get() && *stepMore;
    }
    std::lock_guard<std::mutex> lock(splitsMutex_);
    wanted_.erase(next);
  }
}

void RadosStorage::writerLoop() {
  std::vector<WriteQueue::Unit> one;
  while (queue_.take(one, 1)) {
    run(one.front());
    one.clear();
  }
}

void RadosStorage::run(WriteQueue::Unit& unit) {
  std::exception_ptr failure;
  std::minstd_rand random(std::random_device{}());
  const auto began = std::chrono::steady_clock::now();
  bool lost = false;  // counted in losing_
  for (int attempt = 1;; ++attempt) {
    try {
      setUnitKind(nullptr);
      Reads::Writes writes;
      Reads reads(objects_, Reads::Mode::Unit, &writes);
      RadosWriteTransaction transaction(objects_, reads, writes, cluster_->instanceId(), sequence_);
      unit.work(transaction);
      transaction.writeSizes();
      transaction.stamp();
      objects_.commit(reads.seen(), writes, intentObject(cluster_->instanceId(), ++sequence_));
      counters().committed(1, std::chrono::steady_clock::now() - began);
      for (const auto& [tableId, partition] : transaction.oversized()) split(tableId, partition);
      break;
    } catch (const UnitConflict&) {
      counters().retried(StoreCounters::kSerializationFailure);
      if (!lost) {
        lost = true;
        ++losing_;
      }
      if (attempt == kAttempts) {
        failure = std::make_exception_ptr(
            StoreUnavailable("a unit lost its race " + std::to_string(kAttempts) + " times"));
        break;
      }
      // Jittered and growing: units on one table meet at its table object.
      const unsigned ceiling = 500u << std::min(attempt, 6);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % ceiling));
    } catch (...) {
      failure = std::current_exception();
      break;
    }
  }
  if (lost) {
    {
      std::lock_guard<std::mutex> lock(splitsMutex_);
      --losing_;
    }
    splitsChanged_.notify_all();
  }
  unit.complete(failure);
}

}  // namespace rados
}  // namespace server
}  // namespace vela
