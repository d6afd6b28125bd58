// What every backend's write transaction shares: its reads are the
// backend's read transaction on the same connection (Reads, held here and
// forwarded to), and a unit bumps a table's change counter on its first
// write to that table only, so that a batch of a thousand rows costs one
// bump. Where the unit runs in a savepoint or a transaction of its own, the
// bump goes with it if the unit rolls back.
//
// The row counts of the partitions (and tables) a unit writes change with
// it: the backend's writes say how many rows they added to or took from a
// partition (counted), and the backend writes the sum of each partition's
// changes once, when the unit's work is done (writeSizes), in the unit's
// transaction, in (table, partition) order.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <utility>

#include "storage/Storage.h"

namespace vela {
namespace server {

template <typename Reads>
class UnitTransaction : public WriteTransaction {
 public:
  template <typename... ReadsArguments>
  explicit UnitTransaction(ReadsArguments&&... arguments)
      : reads_(std::forward<ReadsArguments>(arguments)...) {}

  std::optional<std::string> namespaceOwner(const std::string& name) override {
    return reads_.namespaceOwner(name);
  }
  bool namespaceHasTables(const std::string& name) override {
    return reads_.namespaceHasTables(name);
  }
  std::vector<std::string> namespacesOf(const std::string& owner) override {
    return reads_.namespacesOf(owner);
  }
  std::optional<int64_t> tableId(const std::string& namespaceName,
                                 const std::string& tableName) override {
    return reads_.tableId(namespaceName, tableName);
  }
  std::vector<std::string> tableNames(const std::string& namespaceName) override {
    return reads_.tableNames(namespaceName);
  }
  OwnerAndTable ownerAndTable(const std::string& namespaceName,
                              const std::string& tableName) override {
    return reads_.ownerAndTable(namespaceName, tableName);
  }
  std::optional<std::string> entityTag(const RowAddress& row) override {
    return reads_.entityTag(row);
  }
  std::optional<RowRecord> find(const RowAddress& row) override { return reads_.find(row); }
  void scan(const ScanQuery& query, const std::function<bool(RowRecord&&)>& visit) override {
    reads_.scan(query, visit);
  }
  std::vector<PartitionRows> partitions(const PartitionQuery& query) override {
    return reads_.partitions(query);
  }
  std::vector<PartitionRows> largestPartitions(int64_t tableId, int64_t limit) override {
    return reads_.largestPartitions(tableId, limit);
  }
  RowCount countRows(int64_t tableId, const std::string* partition, const ScanFilter& filter,
                     int64_t scanBudget) override {
    return reads_.countRows(tableId, partition, filter, scanBudget);
  }
  int64_t changeCounter(int64_t tableId) override { return reads_.changeCounter(tableId); }

  // Rows added (positive) or taken (negative) by the unit, by table and partition.
  using SizeChanges = std::map<std::pair<int64_t, std::string>, int64_t>;

  // The counts and counter bumps of what work wrote are forgotten with it.
  void undoable(const std::function<void()>& work) override {
    const std::set<int64_t> changed = changed_;
    const SizeChanges sizes = sizes_;
    beginUndoable();
    try {
      work();
    } catch (...) {
      undo();
      changed_ = changed;
      sizes_ = sizes;
      throw;
    }
    endUndoable();
  }

  // Called by the backend's storage after the unit's work, before its end.
  void writeSizes() {
    last_ = sizes_.end();
    for (auto change = sizes_.begin(); change != sizes_.end();) {
      change = change->second == 0 ? sizes_.erase(change) : std::next(change);
    }
    if (!sizes_.empty()) writePartitionSizes(sizes_);
    sizes_.clear();
    last_ = sizes_.end();
  }

 protected:
  // Called by every write of a row of the table, before it writes.
  void changing(int64_t tableId) {
    if (changed_.insert(tableId).second) bumpChangeCounter(tableId);
  }
  // Called when the unit deletes the table: its counter goes with it, and
  // the backend deletes its sizes.
  void dropping(int64_t tableId) {
    changed_.insert(tableId);
    sizes_.erase(sizes_.lower_bound({tableId, std::string()}),
                 sizes_.lower_bound({tableId + 1, std::string()}));
    last_ = sizes_.end();
  }
  void counted(int64_t tableId, std::string_view partition, int64_t rows) {
    if (rows == 0) return;
    // A batch mostly writes one partition: its entry is looked up once.
    if (last_ != sizes_.end() && last_->first.first == tableId && last_->first.second == partition) {
      last_->second += rows;
      return;
    }
    last_ = sizes_.try_emplace({tableId, std::string(partition)}, 0).first;
    last_->second += rows;
  }

  virtual void bumpChangeCounter(int64_t tableId) = 0;
  // A savepoint within the unit for undoable(): begun, then released or
  // rolled back to (and released).
  virtual void beginUndoable() = 0;
  virtual void endUndoable() = 0;
  virtual void undo() = 0;
  // Adds each change to its partition's count and its table's, and forgets
  // a partition whose count comes to 0.
  virtual void writePartitionSizes(const SizeChanges& changes) = 0;

 private:
  Reads reads_;
  std::set<int64_t> changed_;  // tables whose counter this unit has bumped
  SizeChanges sizes_;
  typename SizeChanges::iterator last_ = sizes_.end();  // the entry counted last
};

}  // namespace server
}  // namespace vela
