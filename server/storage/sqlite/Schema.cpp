#include "storage/sqlite/Schema.h"

#include <string>

#include "storage/KeptSizes.h"

namespace vela {
namespace server {
namespace {

constexpr int64_t kLayout = kStoreLayout;

// Every statement is IF NOT EXISTS, so the same script brings a database of
// any older layout up to this one.
// Names are compared with SQLite's default BINARY collation: byte by byte,
// exactly as sent, which for UTF-8 is code point order.
constexpr char kCreate[] = R"sql(
BEGIN IMMEDIATE;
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
  if (layout < kLayout) {
    // One transaction: the tables, their counts and the layout, or nothing.
    writer.execute(kCreate);
    writer.execute(kCountSizesOnce);
    writer.execute("PRAGMA user_version = 3; COMMIT;");
  }
  writer.execute(kLargestPartitionsIndex);
}

}  // namespace server
}  // namespace vela
