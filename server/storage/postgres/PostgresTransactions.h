// The storage interface's transactions on one PostgreSQL connection. The
// caller (PostgresStorage) begins and ends the transaction; these only run
// statements inside it. What a write locks, and why, is in Catalog.h.
//
// Every write sets a new entity tag made by the database: the database's
// prefix and the next value of one sequence, so tags are unique across all
// instances and restarts.
#pragma once

#include <string>

#include "storage/Storage.h"
#include "storage/UnitTransaction.h"
#include "storage/postgres/Catalog.h"
#include "storage/postgres/Connection.h"
#include "storage/postgres/EntityTags.h"

namespace vela {
namespace server {
namespace pg {

class PostgresReadTransaction : public ReadTransaction {
 public:
  // inWrite: the reads of a write transaction.
  PostgresReadTransaction(Connection& connection, bool inWrite)
      : connection_(connection), inWrite_(inWrite) {}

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
  OwnerAndTable ownerAndTable(const std::string& namespaceName,
                              const std::string& tableName) override {
    auto [owner, id] = pg::ownerAndTableId(connection_, namespaceName, tableName);
    return {std::move(owner), id};
  }
  int64_t changeCounter(int64_t tableId) override {
    return pg::changeCounter(connection_, tableId);
  }

  // In PostgresRows.cpp.
  std::optional<std::string> entityTag(const RowAddress& row) override;
  std::optional<RowRecord> find(const RowAddress& row) override;
  // Field filters in this process, on the stored text as rows arrive.
  void scan(const ScanQuery& query, const std::function<bool(RowRecord&&)>& visit) override;
  std::vector<PartitionRows> partitions(const PartitionQuery& query) override;
  std::vector<PartitionRows> largestPartitions(int64_t tableId, int64_t limit) override;
  RowCount countRows(int64_t tableId, const std::string* partition, const ScanFilter& filter,
                     int64_t scanBudget) override;

 private:
  Connection& connection_;
  bool inWrite_;
};

// One unit in its own transaction. optimistic: a batch of new rows that
// names each row once is written without looking for the rows first and
// reported as written: a large one by COPY at once, a small one deferred
// (Connection::defer) and sent with the commit. A row that exists then
// fails the COPY or the commit with a unique violation, and the unit runs
// again not optimistic.
class PostgresWriteTransaction : public UnitTransaction<PostgresReadTransaction> {
 public:
  PostgresWriteTransaction(Connection& connection, EntityTags& tags, bool optimistic)
      : UnitTransaction(connection, true),
        connection_(connection),
        tags_(tags),
        tagPrefix_(tags.prefix()),
        optimistic_(optimistic) {}

  void insertNamespace(const std::string& name, const std::string& owner) override {
    pg::insertNamespace(connection_, name, owner);
  }
  void deleteNamespace(const std::string& name) override { pg::deleteNamespace(connection_, name); }
  void insertTable(const std::string& namespaceName, const std::string& tableName) override {
    pg::insertTable(connection_, namespaceName, tableName);
  }
  void deleteTable(int64_t tableId) override {
    pg::deleteTable(connection_, tableId);
    dropping(tableId);
  }

  // In PostgresRows.cpp; each write calls changing() first.
  std::string newEntityTag() override;
  bool insert(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
              std::optional<int32_t> schemaVersion) override;
  void put(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
           std::optional<int32_t> schemaVersion) override;
  void replaceFields(const RowAddress& row, const std::string& etag,
                     const std::string& fieldsJson) override;
  void remove(const RowAddress& row) override;
  // A batch that names a row twice is written one row at a time, so that
  // the second write of a row sees the first, as it would in batch order.
  std::optional<std::size_t> insertBatch(int64_t tableId, const std::vector<BatchRow>& rows,
                                         std::optional<int32_t> schemaVersion) override;
  std::optional<UpdateRefusal> updateBatch(int64_t tableId,
                                           const std::vector<BatchRow>& rows) override;
  void removeBatch(int64_t tableId, const std::string& partition,
                   const std::vector<std::string>& rowKeys) override;

  // In PostgresAnswers.cpp. The kept answer travels with the commit.
  std::optional<KeptAnswer> keptAnswer(const AnswerKey& key, int64_t now) override;
  void keepAnswer(const AnswerKey& key, const KeptAnswer& answer, int64_t now,
                  int64_t expiresAt) override;
  void forgetExpiredAnswers(int64_t now, int64_t most) override;
  // Whether the unit looked for a kept answer: a run of it that may have
  // committed can then run again, as the next run finds what the first kept.
  bool answersKept() const { return answersKept_; }

 private:
  // A savepoint, sent with the next statement (PostgresAnswers.cpp).
  void beginUndoable() override;
  void endUndoable() override;
  void undo() override;

  void bumpChangeCounter(int64_t tableId) override { pg::bumpChangeCounter(connection_, tableId); }
  // In PostgresSizes.cpp.
  void writePartitionSizes(const SizeChanges& changes) override;
  // Deletes the partition's rows of these keys and takes them from the
  // counts in the same statement, deferred: how many went need not come
  // back before the commit, so the delete travels with it.
  void deferRemoval(int64_t tableId, const std::string& partition,
                    const std::vector<std::string_view>& rowKeys);

  Connection& connection_;
  EntityTags& tags_;
  const std::string& tagPrefix_;
  const bool optimistic_;
  bool answersKept_ = false;
};

}  // namespace pg
}  // namespace server
}  // namespace vela
