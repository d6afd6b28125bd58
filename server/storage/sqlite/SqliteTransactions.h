// The storage interface's transactions on one SQLite connection. The caller
// (SqliteStorage) begins and ends the transaction; these only run statements
// inside it.
#pragma once

#include "storage/Storage.h"
#include "storage/UnitTransaction.h"
#include "storage/sqlite/Catalog.h"
#include "storage/sqlite/EntityTags.h"
#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {

class SqliteReadTransaction : public ReadTransaction {
 public:
  explicit SqliteReadTransaction(Connection& connection) : connection_(connection) {}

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

  // In SqliteRows.cpp.
  std::optional<std::string> entityTag(const RowAddress& row) override;
  std::optional<RowRecord> find(const RowAddress& row) override;
  int64_t changeCounter(int64_t tableId) override;
  // Field filters in SQL, through vela_filter (FilterFunction.h).
  void scan(const ScanQuery& query, const std::function<bool(RowRecord&&)>& visit) override;
  std::vector<PartitionRows> partitions(int64_t tableId) override;
  int64_t countRows(int64_t tableId, const std::string* partition,
                    const ScanFilter& filter) override;

 private:
  Connection& connection_;
};

// One unit of a group transaction, in its own savepoint.
class SqliteWriteTransaction : public UnitTransaction<SqliteReadTransaction> {
 public:
  SqliteWriteTransaction(Connection& connection, EntityTags& tags)
      : UnitTransaction(connection), connection_(connection), tags_(tags) {}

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
    dropping(tableId);
  }
  std::string newEntityTag() override { return tags_.next(); }

  // In SqliteRows.cpp; each calls changing() first.
  bool insert(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
              std::optional<int32_t> schemaVersion) override;
  void put(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
           std::optional<int32_t> schemaVersion) override;
  void replaceFields(const RowAddress& row, const std::string& etag,
                     const std::string& fieldsJson) override;
  void remove(const RowAddress& row) override;

 private:
  void bumpChangeCounter(int64_t tableId) override {
    catalog::bumpChangeCounter(connection_, tableId);
  }

  Connection& connection_;
  EntityTags& tags_;
};

}  // namespace server
}  // namespace vela
