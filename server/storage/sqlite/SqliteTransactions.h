// The storage interface's transactions on one SQLite connection. The caller
// (SqliteStorage) begins and ends the transaction; these only run statements
// inside it.
#pragma once

#include <set>

#include "storage/Storage.h"
#include "storage/sqlite/Catalog.h"
#include "storage/sqlite/EntityTags.h"
#include "storage/sqlite/RowStore.h"
#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {

// The reads, shared by the read and the write transaction.
template <typename Base>
class SqliteReads : public Base {
 public:
  explicit SqliteReads(Connection& connection) : connection_(connection) {}

  std::optional<std::string> namespaceOwner(const std::string& name) override {
    return catalog::namespaceOwner(connection_, name);
  }
  bool namespaceHasTables(const std::string& name) override {
    return catalog::namespaceHasTables(connection_, name);
  }
  std::vector<std::string> namespacesOf(const std::string& owner) override {
    return catalog::namespacesOf(connection_, owner);
  }
  std::optional<int64_t> tableId(const std::string& namespaceName,
                                 const std::string& tableName) override {
    return catalog::tableId(connection_, namespaceName, tableName);
  }
  std::vector<std::string> tableNames(const std::string& namespaceName) override {
    return catalog::tableNames(connection_, namespaceName);
  }
  std::optional<std::string> entityTag(const RowAddress& row) override {
    return rowstore::entityTag(connection_, row);
  }
  std::optional<RowRecord> find(const RowAddress& row) override {
    return rowstore::find(connection_, row);
  }
  void scan(const ScanQuery& query, const std::function<bool(RowRecord&&)>& visit) override {
    rowstore::scan(connection_, query, visit);
  }
  std::vector<PartitionRows> partitions(int64_t tableId) override {
    return rowstore::partitions(connection_, tableId);
  }
  int64_t countRows(int64_t tableId, const std::string* partition,
                    const ScanFilter& filter) override {
    return rowstore::countRows(connection_, tableId, partition, filter);
  }
  int64_t changeCounter(int64_t tableId) override {
    return rowstore::changeCounter(connection_, tableId);
  }

 protected:
  Connection& connection_;
};

using SqliteReadTransaction = SqliteReads<ReadTransaction>;

// One unit of a group transaction. The change counter of a table is bumped
// on the unit's first write to it; the unit's savepoint takes the bump with
// it if the unit rolls back.
class SqliteWriteTransaction : public SqliteReads<WriteTransaction> {
 public:
  SqliteWriteTransaction(Connection& connection, EntityTags& tags)
      : SqliteReads(connection), tags_(tags) {}

  void insertNamespace(const std::string& name, const std::string& owner) override {
    catalog::insertNamespace(connection_, name, owner);
  }
  void deleteNamespace(const std::string& name) override {
    catalog::deleteNamespace(connection_, name);
  }
  void insertTable(const std::string& namespaceName, const std::string& tableName) override {
    catalog::insertTable(connection_, namespaceName, tableName);
  }
  void deleteTable(int64_t tableId) override {
    catalog::deleteTable(connection_, tableId);
    changed_.insert(tableId);
  }
  std::string newEntityTag() override { return tags_.next(); }
  bool insert(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
              std::optional<int32_t> schemaVersion) override {
    changing(row.tableId);
    return rowstore::insert(connection_, row, etag, fieldsJson, schemaVersion);
  }
  void put(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
           std::optional<int32_t> schemaVersion) override {
    changing(row.tableId);
    rowstore::put(connection_, row, etag, fieldsJson, schemaVersion);
  }
  void replaceFields(const RowAddress& row, const std::string& etag,
                     const std::string& fieldsJson) override {
    changing(row.tableId);
    rowstore::replaceFields(connection_, row, etag, fieldsJson);
  }
  void remove(const RowAddress& row) override {
    changing(row.tableId);
    rowstore::remove(connection_, row);
  }

 private:
  void changing(int64_t tableId) {
    if (changed_.insert(tableId).second) rowstore::bumpChangeCounter(connection_, tableId);
  }

  EntityTags& tags_;
  std::set<int64_t> changed_;  // tables whose counter this unit has bumped
};

}  // namespace server
}  // namespace vela
