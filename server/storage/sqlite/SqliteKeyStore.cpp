#include "storage/sqlite/SqliteKeyStore.h"

#include "storage/keys/KeyColumns.h"

namespace vela {
namespace server {
namespace {

constexpr int kBusyWaitMs = 5000;

constexpr char kCreate[] = R"sql(
CREATE TABLE IF NOT EXISTS api_keys (
  id TEXT PRIMARY KEY,
  secret_hash TEXT NOT NULL,
  kind TEXT NOT NULL,
  owner BLOB NOT NULL,
  read_only INTEGER NOT NULL,
  namespaces TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  revoked_at INTEGER NOT NULL
);
)sql";

constexpr char kInsert[] =
    "INSERT INTO api_keys (id, secret_hash, kind, owner, read_only, namespaces, expires_at, "
    "created_at, revoked_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr char kSelectOne[] =
    "SELECT id, secret_hash, kind, owner, read_only, namespaces, expires_at, created_at, "
    "revoked_at FROM api_keys WHERE id = ?1";
// Within one second (created_at is kept in seconds) in the order they were
// made: a key is never deleted, so the rowid only grows.
constexpr char kSelectAll[] =
    "SELECT id, secret_hash, kind, owner, read_only, namespaces, expires_at, created_at, "
    "revoked_at FROM api_keys ORDER BY created_at, rowid";
constexpr char kRevoke[] =
    "UPDATE api_keys SET revoked_at = ?2 WHERE id = ?1 AND revoked_at = 0";
constexpr char kIds[] = "SELECT id FROM api_keys";
// Keys are never deleted: a new key raises both.
constexpr char kIdsMarker[] = "SELECT count(*), coalesce(max(rowid), 0) FROM api_keys";
constexpr char kExists[] = "SELECT 1 FROM api_keys WHERE id = ?1";

auth::KeyRecord rowOf(const Query& row) {
  keycolumns::Stored stored;
  stored.id = row.text(0);
  stored.secretHash = row.text(1);
  stored.kind = row.text(2);
  stored.owner = row.text(3);
  stored.readOnly = row.integer(4);
  stored.namespaces = row.text(5);
  stored.expiresAt = row.integer(6);
  stored.createdAt = row.integer(7);
  stored.revokedAt = row.integer(8);
  return keycolumns::toRecord(stored);
}

}  // namespace

SqliteKeyStore::SqliteKeyStore(const std::string& path)
    : connection_(std::make_unique<Connection>(
          path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX)) {
  sqlite3_busy_timeout(connection_->handle(), kBusyWaitMs);
  connection_->execute("PRAGMA journal_mode=DELETE");
  connection_->execute("PRAGMA synchronous=FULL");
  connection_->execute(kCreate);
}

void SqliteKeyStore::add(const auth::KeyRecord& key) {
  const keycolumns::Stored stored = keycolumns::fromRecord(key);
  std::lock_guard<std::mutex> lock(mutex_);
  connection_->query(kInsert)
      .bind(1, stored.id)
      .bind(2, stored.secretHash)
      .bind(3, stored.kind)
      .bind(4, stored.owner)
      .bind(5, stored.readOnly)
      .bind(6, stored.namespaces)
      .bind(7, stored.expiresAt)
      .bind(8, stored.createdAt)
      .bind(9, stored.revokedAt)
      .run();
}

std::optional<auth::KeyRecord> SqliteKeyStore::find(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  countLookup();
  Query row = connection_->query(kSelectOne);
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  return rowOf(row);
}

std::vector<auth::KeyRecord> SqliteKeyStore::all() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<auth::KeyRecord> keys;
  Query rows = connection_->query(kSelectAll);
  while (rows.step()) keys.push_back(rowOf(rows));
  return keys;
}

bool SqliteKeyStore::revoke(const std::string& id, int64_t at) {
  std::lock_guard<std::mutex> lock(mutex_);
  connection_->query(kRevoke).bind(1, id).bind(2, at).run();
  Query found = connection_->query(kExists);
  found.bind(1, id);
  return found.step();
}

std::vector<std::string> SqliteKeyStore::ids() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> ids;
  Query rows = connection_->query(kIds);
  while (rows.step()) ids.push_back(rows.text(0));
  return ids;
}

std::string SqliteKeyStore::idsMarker() {
  std::lock_guard<std::mutex> lock(mutex_);
  Query row = connection_->query(kIdsMarker);
  row.step();
  return std::to_string(row.integer(0)) + ":" + std::to_string(row.integer(1));
}

}  // namespace server
}  // namespace vela
