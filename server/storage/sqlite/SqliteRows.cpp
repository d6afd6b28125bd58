// The row calls of the SQLite transactions.
#include "domain/StoredFields.h"
#include "storage/sqlite/FilterFunction.h"
#include "storage/sqlite/SqliteTransactions.h"

namespace vela {
namespace server {
namespace {

// Fills ?1 to ?3, so each statement used with it must number table, partition and row key that
// way. The keys are bound without a copy: row must outlive the query.
Query& bindAddress(Query& query, const RowAddress& row) {
  return query.bind(1, row.tableId).bind(2, row.partition).bind(3, row.rowKey);
}

}  // namespace

std::optional<std::string> SqliteReadTransaction::entityTag(const RowAddress& row) {
  Query query = connection_.query(
      "SELECT etag FROM table_rows WHERE table_id = ?1 AND partition_key = ?2 AND row_key = ?3");
  if (!bindAddress(query, row).step()) return std::nullopt;
  return query.text(0);
}

std::optional<RowRecord> SqliteReadTransaction::find(const RowAddress& row) {
  Query query = connection_.query(
      "SELECT etag, fields, head FROM table_rows WHERE table_id = ?1 AND partition_key = ?2 AND "
      "row_key = ?3");
  if (!bindAddress(query, row).step()) return std::nullopt;
  return RowRecord{row.partition, row.rowKey, query.text(0), query.text(1), query.text(2)};
}

namespace {

// Shared by the INSERT and the UPDATE of a whole row, which therefore number their parameters
// alike: ?4 etag, ?5 schema version, ?6 fields. A missing schema version is stored as NULL rather
// than as a number.
void bindRow(Query& query, const RowAddress& row, const std::string& etag,
             const std::string& fieldsJson, std::optional<int32_t> schemaVersion) {
  bindAddress(query, row).bind(4, etag).bind(6, fieldsJson);
  if (schemaVersion) {
    query.bind(5, static_cast<int64_t>(*schemaVersion));
  } else {
    query.bindNull(5);
  }
}

}  // namespace

// An existing row is left untouched and reported as false instead of as an error, which is what
// put builds on.
bool SqliteWriteTransaction::insert(const RowAddress& row, const std::string& etag,
                                    const std::string& fieldsJson,
                                    std::optional<int32_t> schemaVersion) {
  changing(row.tableId);
  Query query = connection_.query(
      "INSERT INTO table_rows (table_id, partition_key, row_key, etag, schema_version, fields) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING");
  bindRow(query, row, etag, fieldsJson, schemaVersion);
  query.run();
  // Must be read before another statement runs on this connection, as it tells of the last one
  // only: 1 for a new row, 0 when the conflict clause skipped it.
  const bool inserted = connection_.changes() == 1;
  if (inserted) counted(row.tableId, row.partition, 1);
  return inserted;
}

void SqliteWriteTransaction::put(const RowAddress& row, const std::string& etag,
                                 const std::string& fieldsJson,
                                 std::optional<int32_t> schemaVersion) {
  // An insert, or else an update: the partition's count must know which.
  // An update empties a head kept from layout 4: it names the old tag.
  if (insert(row, etag, fieldsJson, schemaVersion)) return;
  Query query = connection_.query(
      "UPDATE table_rows SET etag = ?4, schema_version = ?5, fields = ?6, head = '' WHERE "
      "table_id = ?1 AND partition_key = ?2 AND row_key = ?3");
  bindRow(query, row, etag, fieldsJson, schemaVersion);
  query.run();
}

void SqliteWriteTransaction::replaceFields(const RowAddress& row, const std::string& etag,
                                           const std::string& fieldsJson) {
  changing(row.tableId);
  Query query = connection_.query(
      "UPDATE table_rows SET etag = ?4, fields = ?5, head = '' WHERE table_id = ?1 AND "
      "partition_key = ?2 AND row_key = ?3");
  bindAddress(query, row).bind(4, etag).bind(5, fieldsJson).run();
}

void SqliteWriteTransaction::remove(const RowAddress& row) {
  changing(row.tableId);
  Query query = connection_.query(
      "DELETE FROM table_rows WHERE table_id = ?1 AND partition_key = ?2 AND row_key = ?3");
  bindAddress(query, row).run();
  // Removing a row that was not there changes 0 rows, so the count does not move; otherwise it
  // falls by 1.
  counted(row.tableId, row.partition, -connection_.changes());
}

namespace {

// The SQL of each shape of a scan, made once: whether it keeps to
// one partition, starts after a position, and has field filters. Parameters:
// ?1 table, ?2 partition, ?3 and ?4 the position, ?6 limit, ?7 offset.
enum ShapeBits { kPartition = 1, kAfter = 2, kFiltered = 4 };

std::string whereClause(int shape) {
  std::string where = " WHERE table_id = ?1";
  if (shape & kPartition) where += " AND partition_key = ?2";
  if (shape & kAfter)
    where +=
        (shape & kPartition) ? " AND row_key > ?4" : " AND (partition_key, row_key) > (?3, ?4)";
  return where;
}

// A filtered scan reads the rows of its range in order and filters them
// here, on the text in SQLite's buffer, skipping and limiting as it goes:
// every row leaves SQLite once, and only the ones that pass are copied.
const char* scanSql(int shape) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (int s = 0; s < 8; ++s) {
      all.push_back("SELECT partition_key, row_key, etag, fields, head FROM table_rows" +
                    whereClause(s) + " ORDER BY partition_key, row_key" +
                    (s & kFiltered ? "" : " LIMIT ?6 OFFSET ?7"));
    }
    return all;
  }();
  return texts[static_cast<std::size_t>(shape)].c_str();
}

// One partition, no position and a filter give 1 + 0 + 4 = 5.
int shapeOf(const std::string* partition, bool after, const ScanFilter& filter) {
  return (partition ? kPartition : 0) | (after ? kAfter : 0) |
         (filter.filters.empty() ? 0 : kFiltered);
}

}  // namespace

void SqliteReadTransaction::scan(const ScanQuery& scan,
                                 const std::function<bool(RowRecord&&)>& visit) {
  const int shape = shapeOf(scan.partition, scan.start.after.has_value(), scan.filter);
  const bool filtered = shape & kFiltered;
  StoredFieldsFilter evaluator(scan.filter);
  Query query = connection_.query(scanSql(shape));
  query.bind(1, scan.tableId);
  if (scan.partition) query.bind(2, *scan.partition);
  if (scan.start.after) {
    if (!scan.partition) query.bind(3, scan.start.after->partition);
    query.bind(4, scan.start.after->rowKey);
  }
  if (!filtered) query.bind(6, scan.limit).bind(7, scan.start.offset);
  int64_t skip = filtered ? scan.start.offset : 0;
  int64_t left = scan.limit;
  // One record for every row: a visitor that only reads it (an answer
  // being written) leaves its room to the next row, so a page of rows costs
  // no allocation a row; one that moves it out takes it whole.
  RowRecord record;
  while (left > 0 && query.step()) {
    const std::string_view fields = query.view(3);
    if (filtered && !evaluator.passes(fields)) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    --left;
    record.partition.assign(query.view(0));
    record.rowKey.assign(query.view(1));
    record.etag.assign(query.view(2));
    record.fieldsJson.assign(fields);
    // A head kept from layout 4 saves the answer escaping the keys again.
    record.head.assign(query.view(4));
    if (!visit(std::move(record))) return;
  }
}

// A table that was never bumped has no row and reads as 0, below the 1 that the first bump writes.
int64_t SqliteReadTransaction::changeCounter(int64_t tableId) {
  Query query = connection_.query("SELECT counter FROM table_changes WHERE table_id = ?1");
  query.bind(1, tableId);
  return query.step() ? query.integer(0) : 0;
}

}  // namespace server
}  // namespace vela
