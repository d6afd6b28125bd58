#include "storage/postgres/PostgresKeyStore.h"

#include "storage/keys/KeyColumns.h"

namespace vela {
namespace server {
namespace pg {
namespace {

constexpr char kCreate[] = R"sql(
CREATE TABLE IF NOT EXISTS api_keys (
  id TEXT PRIMARY KEY,
  secret_hash TEXT NOT NULL,
  kind TEXT NOT NULL,
  owner BYTEA NOT NULL,
  read_only BIGINT NOT NULL,
  namespaces TEXT NOT NULL,
  expires_at BIGINT NOT NULL,
  created_at BIGINT NOT NULL,
  revoked_at BIGINT NOT NULL,
  made BIGSERIAL
);
)sql";
// Keys made within one second keep the order they were made in; a table of
// an older build gets the column on first start (its keys in some order).
constexpr char kHasMade[] =
    "SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
    "AND table_name = 'api_keys' AND column_name = 'made'";
constexpr char kAddMade[] = "ALTER TABLE api_keys ADD COLUMN IF NOT EXISTS made BIGSERIAL";

constexpr char kInsert[] =
    "INSERT INTO api_keys (id, secret_hash, kind, owner, read_only, namespaces, expires_at, "
    "created_at, revoked_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";
constexpr char kSelectOne[] =
    "SELECT id, secret_hash, kind, owner, read_only, namespaces, expires_at, created_at, "
    "revoked_at FROM api_keys WHERE id = $1";
constexpr char kSelectAll[] =
    "SELECT id, secret_hash, kind, owner, read_only, namespaces, expires_at, created_at, "
    "revoked_at FROM api_keys ORDER BY created_at, made";
constexpr char kRevoke[] = "UPDATE api_keys SET revoked_at = $2 WHERE id = $1 AND revoked_at = 0";
constexpr char kIds[] = "SELECT id FROM api_keys";
// Keys are never deleted: a new key raises both.
constexpr char kIdsMarker[] = "SELECT count(*), coalesce(max(made), 0) FROM api_keys";
constexpr char kExists[] = "SELECT 1 FROM api_keys WHERE id = $1";

auth::KeyRecord rowOf(const Result& rows, int row) {
  keycolumns::Stored stored;
  stored.id = rows.string(row, 0);
  stored.secretHash = rows.string(row, 1);
  stored.kind = rows.string(row, 2);
  stored.owner = rows.string(row, 3);
  stored.readOnly = rows.integer(row, 4);
  stored.namespaces = rows.string(row, 5);
  stored.expiresAt = rows.integer(row, 6);
  stored.createdAt = rows.integer(row, 7);
  stored.revokedAt = rows.integer(row, 8);
  return keycolumns::toRecord(stored);
}

}  // namespace

PostgresKeyStore::PostgresKeyStore(const std::string& uri) : connection_(uri) {
  // Two instances making the table at once may collide in the catalogs;
  // the loser finds it made.
  try {
    connection_.execute(kCreate);
  } catch (const PgError& error) {
    if (!error.uniqueViolation() && error.sqlstate() != "42P07") throw;
  }
  if (connection_.run(kHasMade).rows() == 0) {
    try {
      connection_.execute(kAddMade);
    } catch (const PgError& error) {
      // 42701: another instance added it first.
      if (!error.uniqueViolation() && error.sqlstate() != "42701") throw;
    }
  }
}

Connection& PostgresKeyStore::connected() {
  if (connection_.broken()) connection_.reconnect();
  return connection_;
}

void PostgresKeyStore::add(const auth::KeyRecord& key) {
  const keycolumns::Stored stored = keycolumns::fromRecord(key);
  std::lock_guard<std::mutex> lock(mutex_);
  connected().run(kInsert, Params()
                               .text(stored.id)
                               .text(stored.secretHash)
                               .text(stored.kind)
                               .bytea(stored.owner)
                               .int64(stored.readOnly)
                               .text(stored.namespaces)
                               .int64(stored.expiresAt)
                               .int64(stored.createdAt)
                               .int64(stored.revokedAt));
}

std::optional<auth::KeyRecord> PostgresKeyStore::find(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  countLookup();
  const Result rows = connected().run(kSelectOne, Params().text(id));
  if (rows.rows() == 0) return std::nullopt;
  return rowOf(rows, 0);
}

std::vector<auth::KeyRecord> PostgresKeyStore::all() {
  std::lock_guard<std::mutex> lock(mutex_);
  const Result rows = connected().run(kSelectAll);
  std::vector<auth::KeyRecord> keys;
  for (int row = 0; row < rows.rows(); ++row) keys.push_back(rowOf(rows, row));
  return keys;
}

bool PostgresKeyStore::revoke(const std::string& id, int64_t at) {
  std::lock_guard<std::mutex> lock(mutex_);
  Connection& connection = connected();
  connection.run(kRevoke, Params().text(id).int64(at));
  return connection.run(kExists, Params().text(id)).rows() == 1;
}

std::vector<std::string> PostgresKeyStore::ids() {
  std::lock_guard<std::mutex> lock(mutex_);
  const Result rows = connected().run(kIds);
  std::vector<std::string> ids;
  for (int row = 0; row < rows.rows(); ++row) ids.push_back(rows.string(row, 0));
  return ids;
}

std::string PostgresKeyStore::idsMarker() {
  std::lock_guard<std::mutex> lock(mutex_);
  const Result row = connected().run(kIdsMarker);
  return row.string(0, 0) + ":" + row.string(0, 1);
}

}  // namespace pg
}  // namespace server
}  // namespace vela
