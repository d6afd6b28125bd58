#include "storage/postgres/Schema.h"

#include <cstdio>
#include <random>
#include <stdexcept>

#include "storage/KeptSizes.h"
#include "storage/postgres/Catalog.h"
#include "storage/postgres/Transaction.h"

namespace vela {
namespace server {
namespace pg {
namespace {

// 2: partition_sizes and table_sizes, the row counts kept with every write.
// 3: a table's change counter is spread over slot rows (see Catalog.h).
constexpr int64_t kLayout = 3;

// Names and keys are bytea: stored and compared byte for byte (NUL
// included), whatever the database's encoding and collation. Every primary
// key leads with what a distributed engine shards on: a row's table and
// partition. No foreign keys, triggers or advisory locks: the service keeps
// the references itself (see docs/decisions/0010-postgresql-backend.md).
constexpr char kCreate[] = R"sql(
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS namespaces (
  name BYTEA PRIMARY KEY,
  owner BYTEA NOT NULL
);
CREATE INDEX IF NOT EXISTS namespaces_by_owner ON namespaces (owner, name);
CREATE TABLE IF NOT EXISTS tables (
  namespace BYTEA NOT NULL,
  name BYTEA NOT NULL,
  id BIGINT NOT NULL,
  PRIMARY KEY (namespace, name)
);
CREATE INDEX IF NOT EXISTS tables_by_id ON tables (id);
CREATE TABLE IF NOT EXISTS table_changes (
  table_id BIGINT NOT NULL,
  slot INTEGER NOT NULL,
  changes BIGINT NOT NULL,
  PRIMARY KEY (table_id, slot)
);
CREATE TABLE IF NOT EXISTS table_rows (
  table_id BIGINT NOT NULL,
  partition_key BYTEA NOT NULL,
  row_key BYTEA NOT NULL,
  etag TEXT NOT NULL,
  schema_version INTEGER,
  fields TEXT NOT NULL,
  PRIMARY KEY (table_id, partition_key, row_key)
);
CREATE TABLE IF NOT EXISTS partition_sizes (
  table_id BIGINT NOT NULL,
  partition_key BYTEA NOT NULL,
  row_count BIGINT NOT NULL,
  PRIMARY KEY (table_id, partition_key)
);
CREATE TABLE IF NOT EXISTS table_sizes (
  table_id BIGINT NOT NULL,
  shard BIGINT NOT NULL,
  row_count BIGINT NOT NULL,
  PRIMARY KEY (table_id, shard)
);
CREATE TABLE IF NOT EXISTS request_answers (
  scope BYTEA NOT NULL,
  identity TEXT NOT NULL,
  operation TEXT NOT NULL,
  request_hash TEXT NOT NULL,
  status BIGINT NOT NULL,
  body TEXT NOT NULL,
  expires_at BIGINT NOT NULL,
  PRIMARY KEY (scope, identity)
);
CREATE INDEX IF NOT EXISTS request_answers_by_expiry ON request_answers (expires_at);
CREATE SEQUENCE IF NOT EXISTS table_ids;
CREATE SEQUENCE IF NOT EXISTS etag_counter CACHE 1000;
CREATE SEQUENCE IF NOT EXISTS etag_blocks INCREMENT BY 8192 START WITH 4611686018427387904;
)sql";

// Layouts 1 and 2 kept one counter row per table: it becomes slot 0, and
// the other slots start at 0 (the counter, their sum, stays what it was).
constexpr char kSlotsFromOneRow[] = R"sql(
ALTER TABLE table_changes ADD COLUMN slot INTEGER NOT NULL DEFAULT 0;
ALTER TABLE table_changes ALTER COLUMN slot DROP DEFAULT;
ALTER TABLE table_changes DROP CONSTRAINT table_changes_pkey;
ALTER TABLE table_changes ADD PRIMARY KEY (table_id, slot);
)sql";

constexpr char kSelectSetting[] = "SELECT value FROM settings WHERE key = $1";
// Taken before the layout is looked at: of two instances starting on an
// old layout, the second waits and then finds it brought up to date.
constexpr char kLockLayout[] = "SELECT value FROM settings WHERE key = 'layout' FOR UPDATE";
constexpr char kInsertSetting[] =
    "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO NOTHING";

std::string randomPrefix() {
  std::random_device random;
  const uint64_t value = (static_cast<uint64_t>(random()) << 32) | random();
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
  return buffer;
}

// The setting, written first by whoever comes first.
std::string settingOnce(Connection& connection, const char* key, const std::string& value) {
  connection.run(kInsertSetting, Params().text(key).text(value));
  Result stored = connection.run(kSelectSetting, Params().text(key));
  return stored.string(0, 0);
}

// A database of layout 1 has its rows counted once, while no instance
// writes a row (SHARE mode lets reads on): instances of this layout wait
// for it in their own start, and those of the old layout must be stopped
// before the first of the new one starts.
constexpr char kStopRowWrites[] = "LOCK TABLE table_rows IN SHARE MODE";

// Whether table_changes has its slots already (layout 3 or later, whatever
// the setting says).
bool hasCounterSlots(Connection& connection) {
  return connection
             .run("SELECT count(*) FROM information_schema.columns WHERE table_schema = "
                  "current_schema() AND table_name = 'table_changes' AND column_name = 'slot'")
             .integer(0, 0) > 0;
}

bool settingsExist(Connection& connection) {
  Result found = connection.run("SELECT to_regclass('settings') IS NOT NULL");
  return found.boolean(0, 0);
}

}  // namespace

std::string prepareSchema(ConnectionPool& pool) {
  std::string prefix;
  // Two instances creating the same table at once can collide in the
  // system catalogs (unique violation) even with IF NOT EXISTS; the loser
  // tries again and finds the tables made.
  for (int attempt = 1;; ++attempt) {
    try {
      transact(pool, Access::ReadWrite, [&](Connection& connection) {
        int64_t stored = kLayout;
        if (settingsExist(connection)) {
          Result layout = connection.run(kLockLayout);
          if (layout.rows() == 1) stored = std::stoll(layout.string(0, 0));
          if (stored > kLayout) {
            throw std::runtime_error("the database has layout " + layout.string(0, 0) +
                                     ", newer than this server's " + std::to_string(kLayout));
          }
        }
        if (stored < 3 && !hasCounterSlots(connection)) {
          connection.execute(kSlotsFromOneRow);
          addCounterSlots(connection);
        }
        connection.execute(kCreate);
        connection.execute(kLargestPartitionsIndex);
        if (stored < 2) {
          connection.execute(kStopRowWrites);
          connection.execute(kCountSizesOnce);
        }
        if (stored < kLayout) {
          connection.run("UPDATE settings SET value = $1 WHERE key = 'layout'",
                         Params().text(std::to_string(kLayout)));
        }
        settingOnce(connection, "layout", std::to_string(kLayout));
        prefix = settingOnce(connection, "etag_prefix", randomPrefix());
      });
      return prefix;
    } catch (const PgError& error) {
      const bool collided = error.uniqueViolation() || error.sqlstate() == "42P07";
      if (!collided || attempt == kAttempts) throw;
    }
  }
}

}  // namespace pg
}  // namespace server
}  // namespace vela
