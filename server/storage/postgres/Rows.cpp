/*
 * Writes, deletes, finds and walks a table's rows with SQL on the caller's connection. A batch
 * write first looks for repeated keys: without any, the whole batch goes to the distinct-key
 * helper at once, otherwise the helper gets one row at a time. The helper lays the rows out as
 * parallel arrays and finds a refused row by comparing the keys sent with the keys returned,
 * answering with its index in the caller's batch. Nothing here undoes a refused batch: rows
 * already written stay in the caller's transaction until it is rolled back. The walks read a chunk
 * at a time, each resuming after the last key of the one before.
 */
#include "storage/postgres/Rows.h"

#include <unordered_map>
#include <unordered_set>

namespace vela {
namespace server {
namespace pg {
namespace {

// A row whose key exists is skipped without an error, so the transaction stays usable, and the
// skipped key is absent from RETURNING. With the prefix "p" and the sequence at 255 the tag is
// "p-ff". Skipped rows and rolled back transactions use up sequence values too, so tags have gaps.
constexpr char kInsertNew[] = R"sql(
INSERT INTO table_rows (table_id, partition_key, row_key, etag, schema_version, fields)
SELECT $1, r.p, r.k, $2 || '-' || to_hex(nextval('etag_counter')), $3, r.f
FROM unnest($4::bytea[], $5::bytea[], $6::text[]) AS r (p, k, f)
ON CONFLICT (table_id, partition_key, row_key) DO NOTHING
RETURNING partition_key, row_key
)sql";

// Keys must be distinct within one statement: PostgreSQL fails an ON CONFLICT DO UPDATE that would
// touch the same row twice. An existing row takes the batch's schema version as well, even when
// that is null.
constexpr char kInsertForced[] = R"sql(
INSERT INTO table_rows (table_id, partition_key, row_key, etag, schema_version, fields)
SELECT $1, r.p, r.k, $2 || '-' || to_hex(nextval('etag_counter')), $3, r.f
FROM unnest($4::bytea[], $5::bytea[], $6::text[]) AS r (p, k, f)
ON CONFLICT (table_id, partition_key, row_key)
DO UPDATE SET etag = excluded.etag, schema_version = excluded.schema_version,
              fields = excluded.fields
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

// Tells a missing row from one whose tag differs, after an update has left it out.
constexpr char kExists[] =
    "SELECT 1 FROM table_rows WHERE table_id = $1 AND partition_key = $2 AND row_key = $3";

// The length in front keeps pairs apart whose bytes run together alike: ("a", "bc") gives "1:abc"
// and ("ab", "c") gives "2:abc". A bare separator would not do, since keys may hold any byte.
std::string keyOf(std::string_view partition, std::string_view rowKey) {
  std::string key = std::to_string(partition.size());
  key += ':';
  key.append(partition.data(), partition.size());
  key.append(rowKey.data(), rowKey.size());
  return key;
}

// Only the key pair counts: two entries for one row are a repeat even if their fields, tags or
// force flags differ.
bool hasRepeatedKeys(const std::vector<StoredWrite>& rows) {
  std::unordered_set<std::string> seen;
  for (const StoredWrite& row : rows) {
    if (!seen.insert(keyOf(row.partition, row.rowKey)).second) return true;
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

// One batch turned into parallel arrays, the shape unnest takes: position i in each vector belongs
// to the same row. The texts are views, so the batch has to outlive this.
struct Columns {
  std::vector<std::string_view> partitions, rowKeys, fields, etags;
  std::vector<bool> forced;
  std::vector<std::size_t> indexes;  // each entry's index in the batch
};

// Picks the rows of [from, to) that the predicate accepts, in batch order. The indexes count from
// the start of the batch, not from the range, so a refusal found in a one-row range still names
// the right row.
Columns columnsOf(const std::vector<StoredWrite>& rows, std::size_t from, std::size_t to,
                  const std::function<bool(const StoredWrite&)>& take) {
  Columns columns;
  for (std::size_t i = from; i < to; ++i) {
    const StoredWrite& row = rows[i];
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

// The order here is that of $1 to $6 in both insert statements; an absent schema version still has
// to fill $3, as a null.
Params insertParams(int64_t tableId, const std::string& tagPrefix,
                    std::optional<int32_t> schemaVersion, const Columns& columns) {
  Params params;
  params.int64(tableId).text(tagPrefix);
  if (schemaVersion) {
    params.int32(*schemaVersion);
  } else {
    params.nullInt32();
  }
  params.byteaArray(columns.partitions).byteaArray(columns.rowKeys).textArray(columns.fields);
  return params;
}

// Rows [from, to) with distinct keys: the order among them no longer
// matters, so all new rows go in one statement and all forced ones in another.
std::optional<std::size_t> insertDistinct(Connection& connection, int64_t tableId,
                                          const std::string& tagPrefix,
                                          const std::vector<StoredWrite>& rows, std::size_t from,
                                          std::size_t to, std::optional<int32_t> schemaVersion) {
  const Columns fresh = columnsOf(rows, from, to, [](const StoredWrite& row) { return !row.force; });
  if (!fresh.indexes.empty()) {
    Result inserted =
        connection.run(kInsertNew, insertParams(tableId, tagPrefix, schemaVersion, fresh));
    // Fewer rows back than sent means that some key existed. RETURNING promises no order, so the
    // keys are compared as a set, and the walk in batch order makes the answer the lowest refused
    // index. If rows 0 and 2 are new, row 1 is forced and row 2 exists, the indexes are {0, 2} and
    // the answer is 2. Row 0 is then already inserted, and the forced row is not written.
    if (inserted.rows() < static_cast<int>(fresh.indexes.size())) {
      const std::unordered_set<std::string> done = returnedKeys(inserted);
      for (std::size_t i = 0; i < fresh.indexes.size(); ++i) {
        if (!done.count(keyOf(fresh.partitions[i], fresh.rowKeys[i]))) return fresh.indexes[i];
      }
    }
  }
  const Columns forced = columnsOf(rows, from, to, [](const StoredWrite& row) { return row.force; });
  if (!forced.indexes.empty()) {
    connection.run(kInsertForced, insertParams(tableId, tagPrefix, schemaVersion, forced));
  }
  return std::nullopt;
}

// Updates the range in one statement and returns the first row, in batch order, that was not
// updated. Keys must be distinct: when several source rows match one target, UPDATE ... FROM
// applies just one of them, with no say in which.
std::optional<UpdateRefusal> updateDistinct(Connection& connection, int64_t tableId,
                                            const std::string& tagPrefix,
                                            const std::vector<StoredWrite>& rows,
                                            std::size_t from, std::size_t to) {
  const Columns all = columnsOf(rows, from, to, [](const StoredWrite&) { return true; });
  Result updated = connection.run(kUpdate, Params()
                                               .int64(tableId)
                                               .text(tagPrefix)
                                               .byteaArray(all.partitions)
                                               .byteaArray(all.rowKeys)
                                               .textArray(all.fields)
                                               .textArray(all.etags)
                                               .boolArray(all.forced));
  if (updated.rows() == static_cast<int>(all.indexes.size())) return std::nullopt;
  const std::unordered_set<std::string> done = returnedKeys(updated);
  for (std::size_t i = 0; i < all.indexes.size(); ++i) {
    if (done.count(keyOf(all.partitions[i], all.rowKeys[i]))) continue;
    // The update's answer is the same for a missing row and a stale tag, so a second query
    // decides: the refusal's flag is true when the row is not there. A forced row skips the tag
    // comparison.
    const bool exists =
        connection
            .run(kExists, Params().int64(tableId).bytea(all.partitions[i]).bytea(all.rowKeys[i]))
            .rows() > 0;
    return UpdateRefusal{all.indexes[i], !exists};
  }
  return std::nullopt;
}

// Relies on the column order row_key, etag, fields that each SELECT of records here begins with;
// the partition comes from the caller, as not every query returns it.
RowRecord recordOf(const Result& result, int row, const std::string& partition) {
  return RowRecord{partition, result.string(row, 0), result.string(row, 1),
                   result.string(row, 2)};
}

}  // namespace

// A batch that names a row twice is written one row at a time, so that the
// second write of a row sees the first, as it would in batch order.
std::optional<std::size_t> insertRows(Connection& connection, int64_t tableId,
                                      const std::string& tagPrefix,
                                      const std::vector<StoredWrite>& rows,
                                      std::optional<int32_t> schemaVersion) {
  if (!hasRepeatedKeys(rows)) {
    return insertDistinct(connection, tableId, tagPrefix, rows, 0, rows.size(), schemaVersion);
  }
  // With a new row k at 0 and a forced k at 1, the second replaces the first. With both new, the
  // second finds the first's row and index 1 is refused.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (auto refused = insertDistinct(connection, tableId, tagPrefix, rows, i, i + 1, schemaVersion)) {
      return refused;
    }
  }
  return std::nullopt;
}

std::optional<UpdateRefusal> updateRows(Connection& connection, int64_t tableId,
                                        const std::string& tagPrefix,
                                        const std::vector<StoredWrite>& rows) {
  if (!hasRepeatedKeys(rows)) {
    return updateDistinct(connection, tableId, tagPrefix, rows, 0, rows.size());
  }
  // The first write of a row gives it a new tag, so a second unforced one carrying the old tag is
  // refused as a mismatch, not as a missing row.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (auto refused = updateDistinct(connection, tableId, tagPrefix, rows, i, i + 1)) return refused;
  }
  return std::nullopt;
}

// Keys without a row are passed over silently, and an empty list deletes nothing.
void deleteRows(Connection& connection, int64_t tableId, std::string_view partition,
                const std::vector<std::string>& rowKeys) {
  const std::vector<std::string_view> keys(rowKeys.begin(), rowKeys.end());
  connection.run(
      "DELETE FROM table_rows WHERE table_id = $1 AND partition_key = $2 AND row_key = ANY ($3)",
      Params().int64(tableId).bytea(partition).byteaArray(keys));
}

std::vector<RowRecord> findRows(Connection& connection, int64_t tableId,
                                std::string_view partition,
                                const std::vector<std::string>& rowKeys) {
  const std::vector<std::string_view> keys(rowKeys.begin(), rowKeys.end());
  Result found = connection.run(
      "SELECT row_key, etag, fields FROM table_rows WHERE table_id = $1 AND partition_key = $2 "
      "AND row_key = ANY ($3)",
      Params().int64(tableId).bytea(partition).byteaArray(keys));
  // The map's keys are views into the result, which must therefore stay alive and unassigned while
  // the map is in use.
  std::unordered_map<std::string_view, int> byKey;
  for (int row = 0; row < found.rows(); ++row) byKey.emplace(found.bytes(row, 0), row);
  const std::string partitionText(partition);
  std::vector<RowRecord> rows;
  // ANY gives rows in no set order, so the answer is put in the order asked: for b, x, a with no
  // row x it is b, a. A key asked for twice comes back twice.
  for (const std::string& key : rowKeys) {
    const auto hit = byKey.find(key);
    if (hit != byKey.end()) rows.push_back(recordOf(found, hit->second, partitionText));
  }
  return rows;
}

// Only the first query uses the offset; later ones seek past the last key, so the server need not
// step over the rows already visited. The walk ends when visit returns false or a chunk comes back
// short. With a chunk of 100, 250 rows take three queries (100, 100, 50), and 200 rows also take
// three, the last one empty.
void visitPartition(Connection& connection, int64_t tableId, const std::string& partition,
                    int64_t offset, int64_t chunk, const std::function<bool(RowRecord&&)>& visit) {
  Result rows = connection.run(
      "SELECT row_key, etag, fields FROM table_rows WHERE table_id = $1 AND partition_key = $2 "
      "ORDER BY row_key OFFSET $3 LIMIT $4",
      Params().int64(tableId).bytea(partition).int64(offset).int64(chunk));
  for (;;) {
    const int count = rows.rows();
    if (count == 0) return;
    std::string last = rows.string(count - 1, 0);
    for (int row = 0; row < count; ++row) {
      if (!visit(recordOf(rows, row, partition))) return;
    }
    if (count < chunk) return;
    rows = connection.run(
        "SELECT row_key, etag, fields FROM table_rows WHERE table_id = $1 AND partition_key = $2 "
        "AND row_key > $3 ORDER BY row_key LIMIT $4",
        Params().int64(tableId).bytea(partition).bytea(last).int64(chunk));
  }
}

// The same walk across partitions, ordered by partition and then by row key.
void visitTable(Connection& connection, int64_t tableId, int64_t offset, int64_t chunk,
                const std::function<bool(RowRecord&&)>& visit) {
  Result rows = connection.run(
      "SELECT row_key, etag, fields, partition_key FROM table_rows WHERE table_id = $1 "
      "ORDER BY partition_key, row_key OFFSET $2 LIMIT $3",
      Params().int64(tableId).int64(offset).int64(chunk));
  for (;;) {
    const int count = rows.rows();
    if (count == 0) return;
    const std::string lastPartition = rows.string(count - 1, 3);
    const std::string lastKey = rows.string(count - 1, 0);
    for (int row = 0; row < count; ++row) {
      if (!visit(recordOf(rows, row, rows.string(row, 3)))) return;
    }
    if (count < chunk) return;
    // The pair is compared as a whole, partition first: after ("a", "z") comes ("b", "c"),
    // although "c" sorts before "z". Comparing the two columns separately would lose such rows.
    rows = connection.run(
        "SELECT row_key, etag, fields, partition_key FROM table_rows WHERE table_id = $1 "
        "AND (partition_key, row_key) > ($2, $3) ORDER BY partition_key, row_key LIMIT $4",
        Params().int64(tableId).bytea(lastPartition).bytea(lastKey).int64(chunk));
  }
}

// Counts the stored rows on each call, so the cost grows with the table. A partition without rows
// does not appear, rather than showing as 0.
std::vector<PartitionSize> partitionSizes(Connection& connection, int64_t tableId) {
  Result sizes = connection.run(
      "SELECT partition_key, count(*) FROM table_rows WHERE table_id = $1 GROUP BY partition_key "
      "ORDER BY partition_key",
      Params().int64(tableId));
  std::vector<PartitionSize> out;
  for (int row = 0; row < sizes.rows(); ++row) {
    out.push_back(PartitionSize{sizes.string(row, 0), sizes.integer(row, 1)});
  }
  return out;
}

}  // namespace pg
}  // namespace server
}  // namespace vela
