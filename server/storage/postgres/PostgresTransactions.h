// The storage interface's transactions on one PostgreSQL connection. The
// caller (PostgresStorage) begins and ends the transaction; these only run
// statements inside it. What a write locks, and why, is in Catalog.h.
#pragma once

#include <set>
#include <string>

#include "storage/Storage.h"
#include "storage/postgres/Catalog.h"
#include "storage/postgres/Connection.h"
#include "storage/postgres/Rows.h"

namespace vela {
namespace server {
namespace pg {

template <typename Base>
class PostgresReads : public Base {
 public:
  // inWrite: the reads of a write transaction.
  PostgresReads(Connection& connection, bool inWrite) : connection_(connection), inWrite_(inWrite) {}

  std::optional<std::string> namespaceOwner(const std::string& name) override {
    return pg::namespaceOwner(connection_, name);
  }
  // Only a delete of the namespace asks this in a write: it takes the
  // namespace row for itself first (see Catalog.h).
  bool namespaceHasTables(const std::string& name) override {
    return pg::namespaceHasTables(connection_, name, inWrite_ ? RowLock::Update : RowLock::None);
  }
  std::vector<std::string> namespacesOf(const std::string& owner) override {
    return pg::namespacesOf(connection_, owner);
  }
  std::optional<int64_t> tableId(const std::string& namespaceName,
                                 const std::string& tableName) override {
    return pg::tableId(connection_, namespaceName, tableName);
  }
  std::vector<std::string> tableNames(const std::string& namespaceName) override {
    return pg::tableNames(connection_, namespaceName);
  }
  std::optional<std::string> entityTag(const RowAddress& row) override {
    return pg::entityTag(connection_, row);
  }
  std::optional<RowRecord> find(const RowAddress& row) override {
    return pg::find(connection_, row);
  }
  void scan(const ScanQuery& query, const std::function<bool(RowRecord&&)>& visit) override {
    pg::scan(connection_, query, visit);
  }
  std::vector<PartitionRows> partitions(int64_t tableId) override {
    return pg::partitions(connection_, tableId);
  }
  int64_t countRows(int64_t tableId, const std::string* partition,
                    const ScanFilter& filter) override {
    return pg::countRows(connection_, tableId, partition, filter);
  }
  int64_t changeCounter(int64_t tableId) override {
    return pg::changeCounter(connection_, tableId);
  }

 protected:
  Connection& connection_;
  bool inWrite_;
};

using PostgresReadTransaction = PostgresReads<ReadTransaction>;

// One unit in its own transaction. The change counter of a table is bumped
// on the unit's first write to it.
class PostgresWriteTransaction : public PostgresReads<WriteTransaction> {
 public:
  PostgresWriteTransaction(Connection& connection, const std::string& tagPrefix)
      : PostgresReads(connection, true), tagPrefix_(tagPrefix) {}

  void insertNamespace(const std::string& name, const std::string& owner) override {
    pg::insertNamespace(connection_, name, owner);
  }
  void deleteNamespace(const std::string& name) override {
    pg::deleteNamespace(connection_, name);
  }
  void insertTable(const std::string& namespaceName, const std::string& tableName) override {
    pg::insertTable(connection_, namespaceName, tableName);
  }
  void deleteTable(int64_t tableId) override { pg::deleteTable(connection_, tableId); }
  std::string newEntityTag() override { return pg::newEntityTag(connection_, tagPrefix_); }
  bool insert(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
              std::optional<int32_t> schemaVersion) override {
    changing(row.tableId);
    return pg::insert(connection_, row, etag, fieldsJson, schemaVersion);
  }
  void put(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
           std::optional<int32_t> schemaVersion) override {
    changing(row.tableId);
    pg::put(connection_, row, etag, fieldsJson, schemaVersion);
  }
  void replaceFields(const RowAddress& row, const std::string& etag,
                     const std::string& fieldsJson) override {
    changing(row.tableId);
    pg::replaceFields(connection_, row, etag, fieldsJson);
  }
  void remove(const RowAddress& row) override {
    changing(row.tableId);
    pg::remove(connection_, row);
  }
  std::optional<std::size_t> insertRows(int64_t tableId, const std::vector<BatchRow>& rows,
                                        std::optional<int32_t> schemaVersion) override {
    changing(tableId);
    return pg::insertRows(connection_, tableId, tagPrefix_, rows, schemaVersion);
  }
  std::optional<UpdateRefusal> updateRows(int64_t tableId,
                                          const std::vector<BatchRow>& rows) override {
    changing(tableId);
    return pg::updateRows(connection_, tableId, tagPrefix_, rows);
  }
  void removeRows(int64_t tableId, const std::string& partition,
                  const std::vector<std::string>& rowKeys) override {
    changing(tableId);
    pg::deleteRows(connection_, tableId, partition, rowKeys);
  }

 private:
  void changing(int64_t tableId) {
    if (changed_.insert(tableId).second) bumpChangeCounter(connection_, tableId);
  }

  const std::string& tagPrefix_;
  std::set<int64_t> changed_;  // tables whose counter this unit has bumped
};

}  // namespace pg
}  // namespace server
}  // namespace vela
