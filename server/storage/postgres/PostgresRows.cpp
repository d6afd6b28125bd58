// The row calls of the PostgreSQL transactions. A batch goes to the server
// as arrays in one statement (unnest), not one round trip per row; a large
// batch of new rows by COPY, which the server inserts a page at a time. Several
// instances may write the same rows at once: a new row is INSERT ... ON
// CONFLICT DO NOTHING (the second of two waits for the first and then finds
// its row), an update compares the stored tag in its own WHERE clause.
//
// Field filters are evaluated here, in this process, on the stored text as
// it arrives (one StoredFieldsFilter a scan, its reader reused row to row),
// with the service's own typed rules: the rows of a partition come from the
// server in key order, chunk by chunk.
#include <algorithm>
#include <unordered_set>

#include "domain/StoredFieldsReader.h"
#include "storage/postgres/CopyRows.h"
#include "storage/postgres/PostgresTransactions.h"

namespace vela {
namespace server {
namespace pg {
namespace {

constexpr char kInsertNew[] = R"sql(
INSERT INTO table_rows (table_id, partition_key, row_key, etag, schema_version, fields)
SELECT $1, r.p, r.k, $2 || '-' || to_hex(nextval('etag_counter')), $3, r.f
FROM unnest($4::bytea[], $5::bytea[], $6::text[]) AS r (p, k, f)
ON CONFLICT (table_id, partition_key, row_key) DO NOTHING
RETURNING partition_key, row_key
)sql";

// The common case, new rows only, costs a third less without the
// speculative insertion of ON CONFLICT; a unique violation sends the batch
// back to kInsertNew, which finds the row that exists.
constexpr char kInsertNewPlain[] = R"sql(
INSERT INTO table_rows (table_id, partition_key, row_key, etag, schema_version, fields)
SELECT $1, r.p, r.k, $2 || '-' || to_hex(nextval('etag_counter')), $3, r.f
FROM unnest($4::bytea[], $5::bytea[], $6::text[]) AS r (p, k, f)
)sql";

constexpr char kInsertForced[] = R"sql(
INSERT INTO table_rows (table_id, partition_key, row_key, etag, schema_version, fields)
SELECT $1, r.p, r.k, $2 || '-' || to_hex(nextval('etag_counter')), $3, r.f
FROM unnest($4::bytea[], $5::bytea[], $6::text[]) AS r (p, k, f)
ON CONFLICT (table_id, partition_key, row_key)
DO UPDATE SET etag = excluded.etag, schema_version = excluded.schema_version,
              fields = excluded.fields
RETURNING partition_key, xmax = 0
)sql";

// The tag comparison is part of the WHERE clause: of two transactions
// updating one row with the same tag, the second waits for the first's row
// lock, then re-checks the clause against the row as committed and updates
// nothing.
constexpr char kUpdate[] = R"sql(
UPDATE table_rows AS t
SET etag = $2 || '-' || to_hex(nextval('etag_counter')), fields = u.f
FROM unnest($3::bytea[], $4::bytea[], $5::text[], $6::text[], $7::bool[]) AS u (p, k, f, e, force)
WHERE t.table_id = $1 AND t.partition_key = u.p AND t.row_key = u.k AND (u.force OR t.etag = u.e)
RETURNING t.partition_key, t.row_key
)sql";

// The same, sent with the commit: a batch that does not update every one of
// its rows divides by zero, which runs the unit again, the careful way, to
// tell which row was refused and why.
const char* updateAllSql() {
  static const std::string sql =
      std::string("WITH updated AS (") + kUpdate + ")\nSELECT 1 / (count(*) = $8)::int FROM updated";
  return sql.c_str();
}

// Batches of new rows from this many go by COPY: its own two waits (and
// one for what was deferred before it) cost less than the server saves on
// the rows. Smaller ones go with the commit.
constexpr std::size_t kCopyFrom = 256;

constexpr char kExists[] =
    "SELECT 1 FROM table_rows WHERE table_id = $1 AND partition_key = $2 AND row_key = $3";

std::string keyOf(std::string_view partition, std::string_view rowKey) {
  std::string key = std::to_string(partition.size());
  key += ':';
  key.append(partition.data(), partition.size());
  key.append(rowKey.data(), rowKey.size());
  return key;
}

// By a hash of each key, sorted: no key is copied, and only keys of equal
// hashes are compared.
bool hasRepeatedKeys(const std::vector<BatchRow>& rows) {
  std::vector<std::pair<std::size_t, std::size_t>> hashes;  // a key's hash, its row
  hashes.reserve(rows.size());
  const std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t partition = hash(rows[i].partition);
    hashes.emplace_back(partition ^ (hash(rows[i].rowKey) + 0x9e3779b97f4a7c15ULL +
                                     (partition << 6) + (partition >> 2)),
                        i);
  }
  std::sort(hashes.begin(), hashes.end());
  for (std::size_t run = 0; run < hashes.size();) {
    std::size_t end = run + 1;
    while (end < hashes.size() && hashes[end].first == hashes[run].first) ++end;
    for (std::size_t a = run; a < end; ++a) {
      for (std::size_t b = a + 1; b < end; ++b) {
        const BatchRow& one = rows[hashes[a].second];
        const BatchRow& other = rows[hashes[b].second];
        if (one.partition == other.partition && one.rowKey == other.rowKey) return true;
      }
    }
    run = end;
  }
  return false;
}

// The keys a statement's RETURNING gave back.
std::unordered_set<std::string> returnedKeys(const Result& result) {
  std::unordered_set<std::string> keys;
  for (int row = 0; row < result.rows(); ++row) {
    keys.insert(keyOf(result.bytes(row, 0), result.bytes(row, 1)));
  }
  return keys;
}

struct Columns {
  std::vector<std::string_view> partitions, rowKeys, fields, etags;
  std::vector<bool> forced;
  std::vector<std::size_t> indexes;  // each entry's index in the batch
};

Columns columnsOf(const std::vector<BatchRow>& rows, std::size_t from, std::size_t to,
                  const std::function<bool(const BatchRow&)>& take) {
  Columns columns;
  for (std::size_t i = from; i < to; ++i) {
    const BatchRow& row = rows[i];
    if (!take(row)) continue;
    columns.partitions.push_back(row.partition);
    columns.rowKeys.push_back(row.rowKey);
    columns.fields.push_back(row.fieldsJson);
    columns.etags.push_back(row.etag);
    columns.forced.push_back(row.force);
    columns.indexes.push_back(i);
  }
  return columns;
}

// The rows, all new and each named once, by COPY, their tags made here.
void copyNewRows(Connection& connection, EntityTags& tags, int64_t tableId,
                 const std::vector<BatchRow>& rows, std::optional<int32_t> schemaVersion) {
  const std::vector<int64_t> values = tags.take(connection, rows.size());
  std::size_t bytes = 0;
  for (const BatchRow& row : rows) {
    bytes += 80 + tags.prefix().size() + row.partition.size() + row.rowKey.size() +
             row.fieldsJson.size();
  }
  CopyRows copy(bytes);
  std::string tag;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    tags.tagOf(values[i], tag);
    copy.add(tableId, rows[i].partition, rows[i].rowKey, tag, schemaVersion, rows[i].fieldsJson);
  }
  connection.copy(kCopyRows, copy.finish());
}

Params insertParams(int64_t tableId, const std::string& tagPrefix,
                    std::optional<int32_t> schemaVersion, const Columns& columns) {
  Params params;
  params.int64(tableId).text(tagPrefix).int32(schemaVersion);
  params.byteaArray(columns.partitions).byteaArray(columns.rowKeys).textArray(columns.fields);
  return params;
}

// Tries the rows as all new, inside a savepoint that a unique violation
// rolls back to; false then, and nothing of them written.
bool insertedAllNew(Connection& connection, int64_t tableId, const std::string& tagPrefix,
                    std::optional<int32_t> schemaVersion, const Columns& fresh) {
  connection.execute("SAVEPOINT new_rows");
  try {
    connection.run(kInsertNewPlain, insertParams(tableId, tagPrefix, schemaVersion, fresh));
    return true;
  } catch (const PgError& error) {
    if (!error.uniqueViolation() || error.connectionLost()) throw;
  }
  connection.execute("ROLLBACK TO SAVEPOINT new_rows");
  return false;
}

// Rows [from, to) with distinct keys: the order among them no longer
// matters, so all new rows go in one statement and all forced ones in another.
// added hears of each row that is new, by its partition.
std::optional<std::size_t> insertDistinct(Connection& connection, int64_t tableId,
                                          const std::string& tagPrefix,
                                          const std::vector<BatchRow>& rows, std::size_t from,
                                          std::size_t to, std::optional<int32_t> schemaVersion,
                                          const std::function<void(std::string_view)>& added) {
  const Columns fresh = columnsOf(rows, from, to, [](const BatchRow& row) { return !row.force; });
  // One row at a time (a batch that repeats a key) skips the savepoint: many
  // subtransactions in one transaction cost more than they save.
  const bool tryPlain = fresh.indexes.size() > 1;
  if (!fresh.indexes.empty() && tryPlain &&
      insertedAllNew(connection, tableId, tagPrefix, schemaVersion, fresh)) {
    for (std::string_view partition : fresh.partitions) added(partition);
  } else if (!fresh.indexes.empty()) {
    Result inserted =
        connection.run(kInsertNew, insertParams(tableId, tagPrefix, schemaVersion, fresh));
    for (int row = 0; row < inserted.rows(); ++row) added(inserted.bytes(row, 0));
    if (inserted.rows() < static_cast<int>(fresh.indexes.size())) {
      const std::unordered_set<std::string> done = returnedKeys(inserted);
      for (std::size_t i = 0; i < fresh.indexes.size(); ++i) {
        if (!done.count(keyOf(fresh.partitions[i], fresh.rowKeys[i]))) return fresh.indexes[i];
      }
    }
  }
  // xmax is 0 on the rows the statement inserted, not on those it updated.
  const Columns forced = columnsOf(rows, from, to, [](const BatchRow& row) { return row.force; });
  if (!forced.indexes.empty()) {
    Result written =
        connection.run(kInsertForced, insertParams(tableId, tagPrefix, schemaVersion, forced));
    for (int row = 0; row < written.rows(); ++row) {
      if (written.boolean(row, 1)) added(written.bytes(row, 0));
    }
  }
  return std::nullopt;
}

Params updateParams(int64_t tableId, const std::string& tagPrefix, const Columns& all) {
  Params params;
  params.int64(tableId).text(tagPrefix).byteaArray(all.partitions).byteaArray(all.rowKeys);
  params.textArray(all.fields).textArray(all.etags).boolArray(all.forced);
  return params;
}

std::optional<UpdateRefusal> updateDistinct(Connection& connection, int64_t tableId,
                                            const std::string& tagPrefix,
                                            const std::vector<BatchRow>& rows, std::size_t from,
                                            std::size_t to) {
  const Columns all = columnsOf(rows, from, to, [](const BatchRow&) { return true; });
  Result updated = connection.run(kUpdate, updateParams(tableId, tagPrefix, all));
  if (updated.rows() == static_cast<int>(all.indexes.size())) return std::nullopt;
  const std::unordered_set<std::string> done = returnedKeys(updated);
  for (std::size_t i = 0; i < all.indexes.size(); ++i) {
    if (done.count(keyOf(all.partitions[i], all.rowKeys[i]))) continue;
    const bool exists =
        connection
            .run(kExists, Params().int64(tableId).bytea(all.partitions[i]).bytea(all.rowKeys[i]))
            .rows() > 0;
    return UpdateRefusal{all.indexes[i], !exists};
  }
  return std::nullopt;
}

Params addressParams(const RowAddress& row) {
  Params params;
  params.int64(row.tableId).bytea(row.partition).bytea(row.rowKey);
  return params;
}

}  // namespace

std::optional<std::size_t> PostgresWriteTransaction::insertBatch(
    int64_t tableId, const std::vector<BatchRow>& rows, std::optional<int32_t> schemaVersion) {
  const auto added = [&](std::string_view partition) { counted(tableId, partition, 1); };
  const bool repeats = hasRepeatedKeys(rows);
  const bool anyForced =
      std::any_of(rows.begin(), rows.end(), [](const BatchRow& row) { return row.force; });
  if (optimistic_ && !repeats && !anyForced && rows.size() >= kCopyFrom) {
    // The COPY before the change counter's bump, which is deferred: so the
    // bump goes with the commit, not in a round trip of its own before the
    // COPY. Both are in the unit's transaction, which either fails whole.
    copyNewRows(connection_, tags_, tableId, rows, schemaVersion);
    changing(tableId);
    for (const BatchRow& row : rows) added(row.partition);
    return std::nullopt;
  }
  changing(tableId);
  if (!repeats) {
    // New rows only: their count is the batch's, whatever the commit finds.
    if (optimistic_ && !anyForced) {
      const Columns fresh = columnsOf(rows, 0, rows.size(), [](const BatchRow&) { return true; });
      connection_.defer(kInsertNewPlain, insertParams(tableId, tagPrefix_, schemaVersion, fresh));
      for (const BatchRow& row : rows) added(row.partition);
      return std::nullopt;
    }
    return insertDistinct(connection_, tableId, tagPrefix_, rows, 0, rows.size(), schemaVersion,
                          added);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (auto refused = insertDistinct(connection_, tableId, tagPrefix_, rows, i, i + 1,
                                      schemaVersion, added)) {
      return refused;
    }
  }
  return std::nullopt;
}

std::optional<UpdateRefusal> PostgresWriteTransaction::updateBatch(
    int64_t tableId, const std::vector<BatchRow>& rows) {
  changing(tableId);
  if (!hasRepeatedKeys(rows) && optimistic_) {
    const Columns all = columnsOf(rows, 0, rows.size(), [](const BatchRow&) { return true; });
    connection_.defer(updateAllSql(),
                      updateParams(tableId, tagPrefix_, all).int64(static_cast<int64_t>(rows.size())),
                      "a row of the batch was not updated; running it again row by row",
                      kBatchRefused);
    return std::nullopt;
  }
  if (!hasRepeatedKeys(rows)) {
    return updateDistinct(connection_, tableId, tagPrefix_, rows, 0, rows.size());
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (auto refused = updateDistinct(connection_, tableId, tagPrefix_, rows, i, i + 1))
      return refused;
  }
  return std::nullopt;
}

void PostgresWriteTransaction::removeBatch(int64_t tableId, const std::string& partition,
                                           const std::vector<std::string>& rowKeys) {
  changing(tableId);
  deferRemoval(tableId, partition, std::vector<std::string_view>(rowKeys.begin(), rowKeys.end()));
}

std::string PostgresWriteTransaction::newEntityTag() {
  return connection_
      .run("SELECT $1 || '-' || to_hex(nextval('etag_counter'))", Params().text(tagPrefix_))
      .string(0, 0);
}

std::optional<std::string> PostgresReadTransaction::entityTag(const RowAddress& row) {
  Result found = connection_.run(
      "SELECT etag FROM table_rows WHERE table_id = $1 AND partition_key = $2 AND row_key = $3",
      addressParams(row));
  if (found.rows() == 0) return std::nullopt;
  return found.string(0, 0);
}

std::optional<RowRecord> PostgresReadTransaction::find(const RowAddress& row) {
  Result found = connection_.run(
      "SELECT etag, fields FROM table_rows WHERE table_id = $1 AND partition_key = $2 AND "
      "row_key = $3",
      addressParams(row));
  if (found.rows() == 0) return std::nullopt;
  return RowRecord{row.partition, row.rowKey, found.string(0, 0), found.string(0, 1)};
}

Params rowParams(const RowAddress& row, const std::string& etag, const std::string& fieldsJson,
                 std::optional<int32_t> schemaVersion) {
  Params params = addressParams(row);
  params.text(etag).int32(schemaVersion).text(fieldsJson);
  return params;
}

bool PostgresWriteTransaction::insert(const RowAddress& row, const std::string& etag,
                                      const std::string& fieldsJson,
                                      std::optional<int32_t> schemaVersion) {
  changing(row.tableId);
  const bool inserted =
      connection_
          .run(
              "INSERT INTO table_rows (table_id, partition_key, row_key, etag, schema_version, "
              "fields) VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (table_id, partition_key, "
              "row_key) DO NOTHING",
              rowParams(row, etag, fieldsJson, schemaVersion))
          .affected() == 1;
  if (inserted) counted(row.tableId, row.partition, 1);
  return inserted;
}

void PostgresWriteTransaction::put(const RowAddress& row, const std::string& etag,
                                   const std::string& fieldsJson,
                                   std::optional<int32_t> schemaVersion) {
  changing(row.tableId);
  // xmax is 0 on a row this statement inserted, not on one it updated.
  const Result written = connection_.run(
      "INSERT INTO table_rows (table_id, partition_key, row_key, etag, schema_version, fields) "
      "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (table_id, partition_key, row_key) DO UPDATE "
      "SET etag = excluded.etag, schema_version = excluded.schema_version, fields = "
      "excluded.fields RETURNING xmax = 0",
      rowParams(row, etag, fieldsJson, schemaVersion));
  if (written.boolean(0, 0)) counted(row.tableId, row.partition, 1);
}

void PostgresWriteTransaction::replaceFields(const RowAddress& row, const std::string& etag,
                                             const std::string& fieldsJson) {
  changing(row.tableId);
  connection_.run(
      "UPDATE table_rows SET etag = $4, fields = $5 WHERE table_id = $1 AND partition_key = $2 "
      "AND row_key = $3",
      addressParams(row).text(etag).text(fieldsJson));
}

void PostgresWriteTransaction::remove(const RowAddress& row) {
  changing(row.tableId);
  const int64_t removed = connection_
                              .run(
                                  "DELETE FROM table_rows WHERE table_id = $1 AND partition_key = "
                                  "$2 AND row_key = $3",
                                  addressParams(row))
                              .affected();
  counted(row.tableId, row.partition, -removed);
}

namespace {

// The statements of each shape of a scan: one partition or the whole table,
// from an offset or after a position. Parameters: $1 table, $2 limit,
// $3 offset, then the partition and the position.
const char* scanSql(bool partition, bool after) {
  if (partition && after) {
    return "SELECT partition_key, row_key, etag, fields FROM table_rows WHERE table_id = $1 AND "
           "partition_key = $4 AND row_key > $5 ORDER BY row_key LIMIT $2 OFFSET $3";
  }
  if (partition) {
    return "SELECT partition_key, row_key, etag, fields FROM table_rows WHERE table_id = $1 AND "
           "partition_key = $4 ORDER BY row_key LIMIT $2 OFFSET $3";
  }
  if (after) {
    return "SELECT partition_key, row_key, etag, fields FROM table_rows WHERE table_id = $1 AND "
           "(partition_key, row_key) > ($4, $5) ORDER BY partition_key, row_key LIMIT $2 OFFSET $3";
  }
  return "SELECT partition_key, row_key, etag, fields FROM table_rows WHERE table_id = $1 "
         "ORDER BY partition_key, row_key LIMIT $2 OFFSET $3";
}

// Rows from the server: a chunk at a time, each chunk starting after the
// last row of the one before, so a long scan holds one chunk in memory.
class Chunks {
 public:
  Chunks(Connection& connection, const ScanQuery& query) : connection_(connection), query_(query) {
    if (query.start.after) {
      lastPartition_ = query.start.after->partition;
      lastKey_ = query.start.after->rowKey;
      positioned_ = true;
    }
  }

  // The next chunk of up to size rows, skipping offset rows first; an empty
  // result at the end.
  Result next(int64_t size, int64_t offset) {
    Params params;
    params.int64(query_.tableId).int64(size).int64(offset);
    if (query_.partition) params.bytea(*query_.partition);
    if (positioned_) {
      if (!query_.partition) params.bytea(lastPartition_);
      params.bytea(lastKey_);
    }
    Result rows = connection_.run(scanSql(query_.partition != nullptr, positioned_), params);
    if (rows.rows() > 0) {
      lastPartition_ = rows.string(rows.rows() - 1, 0);
      lastKey_ = rows.string(rows.rows() - 1, 1);
      positioned_ = true;
    }
    return rows;
  }

 private:
  Connection& connection_;
  const ScanQuery& query_;
  bool positioned_ = false;
  std::string lastPartition_, lastKey_;
};

RowRecord recordAt(const Result& rows, int row) {
  return RowRecord{rows.string(row, 0), rows.string(row, 1), rows.string(row, 2),
                   rows.string(row, 3)};
}

constexpr int64_t kFilteredChunk = 1000;

}  // namespace

void PostgresReadTransaction::scan(const ScanQuery& query,
                                   const std::function<bool(RowRecord&&)>& visit) {
  Chunks chunks(connection_, query);
  int64_t left = query.limit;
  if (query.filter.filters.empty()) {
    // The server skips and limits: one statement for the whole scan.
    Result rows = chunks.next(left, query.start.offset);
    for (int row = 0; row < rows.rows(); ++row) {
      if (!visit(recordAt(rows, row))) return;
    }
    return;
  }
  StoredFieldsFilter evaluator(query.filter);
  int64_t skip = query.start.offset;
  for (;;) {
    Result rows = chunks.next(kFilteredChunk, 0);
    for (int row = 0; row < rows.rows(); ++row) {
      if (!evaluator.passes(rows.bytes(row, 3))) continue;
      if (skip > 0) {
        --skip;
        continue;
      }
      if (left-- <= 0 || !visit(recordAt(rows, row))) return;
    }
    if (rows.rows() < kFilteredChunk) return;
  }
}

RowCount PostgresReadTransaction::countRows(int64_t tableId, const std::string* partition,
                                            const ScanFilter& filter, int64_t scanBudget) {
  if (filter.filters.empty()) {
    if (partition) {
      const Result kept = connection_.run(
          "SELECT row_count FROM partition_sizes WHERE table_id = $1 AND partition_key = $2",
          Params().int64(tableId).bytea(*partition));
      return {kept.rows() == 0 ? 0 : kept.integer(0, 0), true};
    }
    return {connection_
                .run("SELECT coalesce(sum(row_count), 0)::bigint FROM table_sizes WHERE table_id = "
                     "$1",
                     Params().int64(tableId))
                .integer(0, 0),
            true};
  }
  int64_t count = 0, looked = 0;
  const ScanQuery all{tableId, partition, filter, ScanStart{}, 0};
  Chunks chunks(connection_, all);
  StoredFieldsFilter evaluator(filter);
  for (;;) {
    const int64_t size = std::min(kFilteredChunk, scanBudget - looked);
    // The budget is spent: whole only if no row is left.
    if (size <= 0) return {count, chunks.next(1, 0).rows() == 0};
    Result rows = chunks.next(size, 0);
    looked += rows.rows();
    for (int row = 0; row < rows.rows(); ++row) {
      if (evaluator.passes(rows.bytes(row, 3))) ++count;
    }
    if (rows.rows() < size) return {count, true};
  }
}

}  // namespace pg
}  // namespace server
}  // namespace vela
