// The storage interface's transactions on one SQLite connection. The caller
// (SqliteStorage) begins and ends the transaction; these only run statements
// inside it.
#pragma once

#include "storage/Storage.h"
#include "storage/UnitTransaction.h"
#include "storage/sqlite/EntityTags.h"
#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {

class SqliteReadTransaction : public ReadTransaction {
 public:
  explicit SqliteReadTransaction(Connection& connection) : connection_(connection) {}

  // In SqliteCatalog.cpp.
  std::optional<std::string> namespaceOwner(const std::string& name) override;
  bool namespaceHasTables(const std::string& name) override;
  std::vector<std::string> namespacesOf(const std::string& owner) override;
  std::optional<int64_t> tableId(const std::string& namespaceName,
                                 const std::string& tableName) override;
  std::vector<std::string> tableNames(const std::string& namespaceName) override;

  // In SqliteRows.cpp.
  std::optional<std::string> entityTag(const RowAddress& row) override;
  std::optional<RowRecord> find(const RowAddress& row) override;
  int64_t changeCounter(int64_t tableId) override;
  // Field filters on each row's text as it leaves SQLite; a count's in SQL,
  // through vela_filter (FilterFunction.h).
  void scan(const ScanQuery& query, const std::function<bool(RowRecord&&)>& visit) override;
  std::vector<PartitionRows> partitions(const PartitionQuery& query) override;
  std::vector<PartitionRows> largestPartitions(int64_t tableId, int64_t limit) override;
  RowCount countRows(int64_t tableId, const std::string* partition, const ScanFilter& filter,
                     int64_t scanBudget) override;

 private:
  Connection& connection_;
};

// One unit of a group transaction, in its own savepoint.
class SqliteWriteTransaction : public UnitTransaction<SqliteReadTransaction> {
 public:
  SqliteWriteTransaction(Connection& connection, EntityTags& tags)
      : UnitTransaction(connection), connection_(connection), tags_(tags) {}

  std::string newEntityTag() override { return tags_.next(); }

  // In SqliteCatalog.cpp. Deleting a table moves its change counter on: the
  // counter row stays, so a table that gets the same id starts past it.
  void insertNamespace(const std::string& name, const std::string& owner) override;
  void deleteNamespace(const std::string& name) override;
  void insertTable(const std::string& namespaceName, const std::string& tableName) override;
  // Hides the table from every name at once (bounded work); its rows go in
  // later units, deleteStep after deleteStep.
  void deleteTable(int64_t tableId) override;
  // Deletes one bounded step of a deleted table's rows and kept sizes, and
  // the table itself once nothing of it is left; false when no deleted
  // table remains.
  bool deleteStep();
  // Whether this unit deleted a table (whose rows the storage then deletes).
  bool deletedTable() const { return deletedTable_; }

  // In SqliteRows.cpp; each calls changing() first.
  bool insert(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
              std::optional<int32_t> schemaVersion) override;
  void put(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
           std::optional<int32_t> schemaVersion) override;
  void replaceFields(const RowAddress& row, const std::string& etag,
                     const std::string& fieldsJson) override;
  void remove(const RowAddress& row) override;

  // In SqliteAnswers.cpp.
  std::optional<KeptAnswer> keptAnswer(const AnswerKey& key, int64_t now) override;
  void keepAnswer(const AnswerKey& key, const KeptAnswer& answer, int64_t now,
                  int64_t expiresAt) override;
  void forgetExpiredAnswers(int64_t now, int64_t most) override;

 private:
  void bumpChangeCounter(int64_t tableId) override;  // in SqliteCatalog.cpp
  // A savepoint nested in the unit's (SqliteAnswers.cpp).
  void beginUndoable() override;
  void endUndoable() override;
  void undo() override;
  // In SqliteSizes.cpp.
  void writePartitionSizes(const SizeChanges& changes) override;

  Connection& connection_;
  EntityTags& tags_;
  bool deletedTable_ = false;
};

// Whether a deleted table still holds rows or sizes to delete.
bool holdsDeletedTables(Connection& connection);

}  // namespace server
}  // namespace vela
