// What every backend's write transaction shares: its reads are the
// backend's read transaction on the same connection (Reads, held here and
// forwarded to), and a unit bumps a table's change counter on its first
// write to that table only, so that a batch of a thousand rows costs one
// bump. Where the unit runs in a savepoint or a transaction of its own, the
// bump goes with it if the unit rolls back.
#pragma once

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
  std::optional<std::string> entityTag(const RowAddress& row) override {
    return reads_.entityTag(row);
  }
  std::optional<RowRecord> find(const RowAddress& row) override { return reads_.find(row); }
  void scan(const ScanQuery& query, const std::function<bool(RowRecord&&)>& visit) override {
    reads_.scan(query, visit);
  }
  std::vector<PartitionRows> partitions(int64_t tableId) override {
    return reads_.partitions(tableId);
  }
  int64_t countRows(int64_t tableId, const std::string* partition,
                    const ScanFilter& filter) override {
    return reads_.countRows(tableId, partition, filter);
  }
  int64_t changeCounter(int64_t tableId) override { return reads_.changeCounter(tableId); }

 protected:
  // Called by every write of a row of the table, before it writes.
  void changing(int64_t tableId) {
    if (changed_.insert(tableId).second) bumpChangeCounter(tableId);
  }
  // Called when the unit deletes the table: its counter goes with it.
  void dropping(int64_t tableId) { changed_.insert(tableId); }

  virtual void bumpChangeCounter(int64_t tableId) = 0;

 private:
  Reads reads_;
  std::set<int64_t> changed_;  // tables whose counter this unit has bumped
};

}  // namespace server
}  // namespace vela
