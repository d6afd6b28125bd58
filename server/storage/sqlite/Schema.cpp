#include "storage/sqlite/Schema.h"

#include <string>

#include "storage/KeptSizes.h"

namespace vela {
namespace server {
namespace {

constexpr int64_t kLayout = kStoreLayout;

// Every statement is IF NOT EXISTS, so the same script brings a database of
// any older layout up to this one; the head column, which a table made
// before layout 3 lacks, is added after it, empty (Schema.h, layout 5).
// Names are compared with SQLite's default BINARY collation: byte by byte,
// exactly as sent, which for UTF-8 is code point order.
constexpr char kCreate[] = R"sql(
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS namespaces (
  name TEXT PRIMARY KEY,
  owner TEXT NOT NULL
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS namespaces_by_owner ON namespaces (owner, name);
CREATE TABLE IF NOT EXISTS tables (
  id INTEGER PRIMARY KEY,
  namespace TEXT NOT NULL REFERENCES namespaces (name),
  name TEXT NOT NULL,
  UNIQUE (namespace, name)
);
CREATE TABLE IF NOT EXISTS table_rows (
  table_id INTEGER NOT NULL REFERENCES tables (id),
  partition_key TEXT NOT NULL,
  row_key TEXT NOT NULL,
  etag TEXT NOT NULL,
  schema_version INTEGER,
  fields TEXT NOT NULL,
  head TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (table_id, partition_key, row_key)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS table_changes (
  table_id INTEGER PRIMARY KEY,
  counter INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS partition_sizes (
  table_id INTEGER NOT NULL,
  partition_key TEXT NOT NULL,
  row_count INTEGER NOT NULL,
  PRIMARY KEY (table_id, partition_key)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS table_sizes (
  table_id INTEGER NOT NULL,
  shard INTEGER NOT NULL,
  row_count INTEGER NOT NULL,
  PRIMARY KEY (table_id, shard)
) WITHOUT ROWID;
)sql";

// The answers kept under request identities (service/RequestIdentity.h). Made
// on every open, whatever the layout: a server that knows nothing of it
// leaves it alone.
constexpr char kRequestAnswers[] = R"sql(
CREATE TABLE IF NOT EXISTS request_answers (
  scope TEXT NOT NULL,
  identity TEXT NOT NULL,
  operation TEXT NOT NULL,
  request_hash TEXT NOT NULL,
  status INTEGER NOT NULL,
  body TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  PRIMARY KEY (scope, identity)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS request_answers_by_expiry ON request_answers (expires_at);
)sql";

// Only the column: a read makes the head of a row whose head is empty.
constexpr char kAddHeads[] = "ALTER TABLE table_rows ADD COLUMN head TEXT NOT NULL DEFAULT ''";

bool hasHeads(Connection& writer) {
  Query query = writer.query("SELECT count(*) FROM pragma_table_info('table_rows') WHERE name = 'head'");
  query.step();
  return query.integer(0) == 1;
}

}  // namespace

void prepareSchema(Connection& writer) {
  int64_t layout;
  {
    Query query = writer.query("PRAGMA user_version");
    query.step();
    layout = query.integer(0);
  }
  if (layout > kLayout) {
    throw StorageError(SQLITE_ERROR, "the database has layout " + std::to_string(layout) +
                                         ", newer than this server's " + std::to_string(kLayout));
  }
  if (layout == kLayout) {
    writer.execute(kLargestPartitionsIndex);
    writer.execute(kRequestAnswers);
    return;
  }
  // One transaction: the tables, their counts, the head column and the layout, or nothing.
  writer.execute("BEGIN IMMEDIATE");
  try {
    const bool rowsExist = [&] {
      Query query = writer.query("SELECT count(*) FROM sqlite_schema WHERE name = 'table_rows'");
      query.step();
      return query.integer(0) == 1;
    }();
    writer.execute(kCreate);
    if (layout < 3) writer.execute(kCountSizesOnce);
    if (rowsExist && !hasHeads(writer)) writer.execute(kAddHeads);
    writer.execute(("PRAGMA user_version = " + std::to_string(kLayout)).c_str());
    writer.execute("COMMIT");
  } catch (...) {
    writer.execute("ROLLBACK");
    throw;
  }
  writer.execute(kLargestPartitionsIndex);
  writer.execute(kRequestAnswers);
}

}  // namespace server
}  // namespace vela
