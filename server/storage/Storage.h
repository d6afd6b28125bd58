// The store behind the service: what every backend (SQLite, PostgreSQL)
// offers, and nothing of the service's rules (owners, names, tags, force,
// paging), which sit above it once, in service/.
//
// Reads run on the caller's thread in one read transaction that sees a single
// committed state. Writes are units of work handed to the backend with a
// completion: the backend decides how they commit (SQLite groups several
// units in one transaction, one savepoint each; PostgreSQL runs each in its
// own transaction and retries it on a serialization failure or a deadlock),
// so a unit may run more than once and must be a function of its transaction
// only: no effect outside it, nothing kept from a run that did not commit.
// A unit that throws is rolled back alone; its completion gets the exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "domain/ScanFilter.h"
#include "domain/StoredFields.h"
#include "storage/StoreCounters.h"

namespace vela {
namespace server {

// A row's address: its table, partition key and row key.
struct RowAddress {
  int64_t tableId;
  const std::string& partition;
  const std::string& rowKey;
};

// Where a scan starts: after the row at (partition, rowKey) when after is
// set, then past offset matching rows.
struct ScanStart {
  struct Position {
    std::string partition;
    std::string rowKey;
  };
  std::optional<Position> after;
  int64_t offset = 0;
};

// The rows of one partition (partition set) or of the whole table in
// (partition, rowKey) byte order, that pass filter, from start on. The field
// filters keep the typed rules of domain/FilterEvaluation.h exactly; both
// backends evaluate them in this process, on the stored fields as the rows
// arrive (SQLite's registered vela_filter serves only filtered counts).
struct ScanQuery {
  int64_t tableId;
  const std::string* partition;  // null: the whole table
  const ScanFilter& filter;
  ScanStart start;
  int64_t limit;  // rows at most; the visitor may stop sooner
};

// One row of a batch write: where, what the writer holds (updates compare
// etag unless force) and the fields already in stored form.
struct BatchRow {
  const std::string& partition;
  const std::string& rowKey;
  const std::string& etag;
  bool force;
  const std::string& fieldsJson;
};

// Why a batch update stopped at a row.
struct UpdateRefusal {
  std::size_t index;  // the row's place in the batch
  bool missing;       // no such row; else its stored entity tag is another
};

// The answer a write gave under a request identity (service/RequestIdentity.h),
// kept with the write so that a repeat of the request gets it again.
struct KeptAnswer {
  std::string operation;    // the operation's name
  std::string requestHash;  // of the method, target and body
  int64_t status = 200;
  std::string body;  // the answer envelope
};

// Where a kept answer is filed: the identity within its scope (the owner
// the request speaks for). Times below are seconds since the epoch.
struct AnswerKey {
  const std::string& scope;
  const std::string& identity;
};

// The database cannot be reached now (restarting, a failover under way) and
// nothing of the request was applied: it may be sent again later.
class StoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The connection to the database went while a write's commit was on its
// way: it may have been applied or not. Said so to the client, which cannot
// tell either; a write under a request identity never ends so (it runs
// again and finds its kept answer if it was applied).
class CommitUnknown : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PartitionRows {
  std::string partition;
  int64_t rows;
};

// A page of a table's partitions in byte order: those after the partition
// named after (when set) that begin with prefix, limit at most.
struct PartitionQuery {
  int64_t tableId;
  std::optional<std::string> after;
  std::string prefix;  // empty: every partition
  int64_t limit;
};

// The first name past every name that begins with prefix, for a range
// [prefix, end); nullopt when there is none (prefix empty or all 0xFF bytes).
std::optional<std::string> pastPrefix(const std::string& prefix);

// A count, and whether it is whole: a filtered count stops after looking at
// its budget of rows and then says "at least rows".
struct RowCount {
  int64_t rows;
  bool complete;
};

class ReadTransaction {
 public:
  virtual ~ReadTransaction() = default;

  // Catalog. Names compare byte by byte; lists come in byte order.
  virtual std::optional<std::string> namespaceOwner(const std::string& name) = 0;
  virtual bool namespaceHasTables(const std::string& name) = 0;
  virtual std::vector<std::string> namespacesOf(const std::string& owner) = 0;
  virtual std::optional<int64_t> tableId(const std::string& namespaceName,
                                         const std::string& tableName) = 0;
  virtual std::vector<std::string> tableNames(const std::string& namespaceName) = 0;
  // The namespace's owner (nullopt: no such namespace) and the id of its
  // table of that name, in one look where the backend can do it so.
  struct OwnerAndTable {
    std::optional<std::string> owner;
    std::optional<int64_t> tableId;
  };
  virtual OwnerAndTable ownerAndTable(const std::string& namespaceName,
                                      const std::string& tableName) {
    OwnerAndTable found{namespaceOwner(namespaceName), std::nullopt};
    if (found.owner) found.tableId = tableId(namespaceName, tableName);
    return found;
  }

  // Rows. entityTag and find: nullopt when there is no such row.
  virtual std::optional<std::string> entityTag(const RowAddress& row) = 0;
  virtual std::optional<RowRecord> find(const RowAddress& row) = 0;
  // Calls visit with each row of the scan in order until it returns false,
  // the limit is reached or the rows run out.
  virtual void scan(const ScanQuery& query, const std::function<bool(RowRecord&&)>& visit) = 0;
  // The partitions of the query with their row counts: every partition that
  // holds rows, none that holds none. The counts are kept in the
  // transaction of every write, so a page costs its own length, whatever
  // the table holds.
  virtual std::vector<PartitionRows> partitions(const PartitionQuery& query) = 0;
  // The limit partitions of the table that hold the most rows, most first
  // (ties in byte order); an index on the kept counts makes it cost limit.
  virtual std::vector<PartitionRows> largestPartitions(int64_t tableId, int64_t limit) = 0;
  // Rows of a partition (or of the table when partition is null) that pass
  // filter. Without field filters an exact count from the kept counts (cost
  // O(1)); with them a scan that looks at scanBudget rows at most.
  virtual RowCount countRows(int64_t tableId, const std::string* partition,
                             const ScanFilter& filter, int64_t scanBudget) = 0;

  // A number that changes in the transaction of every write to the table and
  // never comes back for the same table id (not even after the table is
  // dropped and its id reused): a position remembered together with it stays
  // exact while it is unchanged, whichever instance wrote.
  virtual int64_t changeCounter(int64_t tableId) = 0;
};

class WriteTransaction : public ReadTransaction {
 public:
  virtual void insertNamespace(const std::string& name, const std::string& owner) = 0;
  virtual void deleteNamespace(const std::string& name) = 0;
  virtual void insertTable(const std::string& namespaceName, const std::string& tableName) = 0;
  // Deletes the table and all its rows.
  virtual void deleteTable(int64_t tableId) = 0;

  // A fresh entity tag, unique in the database across restarts and across
  // every instance on it.
  virtual std::string newEntityTag() = 0;
  // Inserts the row if there is none at its address; false (and nothing
  // written) when there is one.
  virtual bool insert(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
                      std::optional<int32_t> schemaVersion) = 0;
  // Inserts the row or replaces it whole (schema version included).
  virtual void put(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
                   std::optional<int32_t> schemaVersion) = 0;
  // Replaces the fields and the entity tag of a stored row; its schema version stays.
  virtual void replaceFields(const RowAddress& row, const std::string& etag,
                             const std::string& fieldsJson) = 0;
  virtual void remove(const RowAddress& row) = 0;

  // Whole batches, in batch order, each row as if written alone after the
  // ones before it. A backend that can send a batch in one statement
  // overrides these; the defaults go row by row through the calls above.
  //
  // Writes every row with a fresh entity tag, a row without force only if
  // no row of its key exists; stops at the first that exists and returns its
  // index (the caller then refuses the unit, which rolls everything back).
  virtual std::optional<std::size_t> insertBatch(int64_t tableId, const std::vector<BatchRow>& rows,
                                                 std::optional<int32_t> schemaVersion);
  // Replaces the fields of every row with a fresh entity tag; a row that
  // does not exist, or without force whose stored tag is not its etag,
  // stops the batch (compare-and-set, decided against the stored row).
  virtual std::optional<UpdateRefusal> updateBatch(int64_t tableId,
                                                   const std::vector<BatchRow>& rows);
  // Deletes the rows of the keys that exist.
  virtual void removeBatch(int64_t tableId, const std::string& partition,
                           const std::vector<std::string>& rowKeys);

  // Request identities. The answer kept for key that has not expired at
  // now; nullopt when there is none (an expired one is as none).
  virtual std::optional<KeptAnswer> keptAnswer(const AnswerKey& key, int64_t now) = 0;
  // Keeps answer for key until expiresAt, in this unit, replacing one that
  // expired before now. Where units run at once (PostgreSQL), a unit in flight that keeps
  // the same key makes this one fail its commit with a unique violation, and
  // the unit's next run finds the answer that the other committed.
  virtual void keepAnswer(const AnswerKey& key, const KeptAnswer& answer, int64_t now,
                          int64_t expiresAt) = 0;
  // Deletes at most most answers that expired before now: a small step
  // that each write with an identity takes, so that the table stays bounded
  // by the answers of one window without a pause.
  virtual void forgetExpiredAnswers(int64_t now, int64_t most) = 0;

  // Runs work so that, when it throws, what it wrote in this unit is undone
  // (the unit goes on, with what it wrote before) and the exception passes on.
  virtual void undoable(const std::function<void()>& work) = 0;
};

class Storage {
 public:
  using ReadWork = std::function<void(ReadTransaction&)>;
  using WriteWork = std::function<void(WriteTransaction&)>;
  // null: the unit is committed and durable; otherwise what refused or failed it.
  using WriteDone = std::function<void(std::exception_ptr)>;

  virtual ~Storage() = default;

  // Runs work in one read transaction on the calling thread; never waits for
  // the writer. An exception from work or from the store passes on.
  virtual void read(const ReadWork& work) = 0;

  // Queues work as one atomic unit and returns at once. done runs exactly
  // once, possibly on the backend's own thread, and only after the unit's
  // commit is on disk (or with the reason it is not). A failed commit fails
  // every unit that shared it.
  virtual void submit(WriteWork work, WriteDone done) = 0;
  // The same for a unit that writes about bytes (its request's body): a
  // store that commits units together bounds each commit by them.
  virtual void submitSized(WriteWork work, WriteDone done, std::size_t bytes) {
    (void)bytes;
    submit(std::move(work), std::move(done));
  }

  // Whether a unit may wait inside its transaction for its rows while they
  // are still read (operations::addRowsAsRead): true for a store whose
  // single writer would otherwise idle meanwhile.
  virtual bool takesRowsAsRead() const { return false; }

  // The file descriptors the store holds open at most (files, sockets), so
  // that the server can leave them room under its descriptor limit.
  virtual std::size_t descriptorsHeld() const = 0;

  // What the store counts as it works, for the metrics; its backend fills it.
  StoreCounters& counters() { return counters_; }
  const StoreCounters& counters() const { return counters_; }

 private:
  StoreCounters counters_;
};

}  // namespace server
}  // namespace vela
