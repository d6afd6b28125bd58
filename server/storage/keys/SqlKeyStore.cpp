#include "storage/keys/SqlKeyStore.h"

#include <algorithm>

#include "storage/keys/KeyColumns.h"

namespace vela {
namespace server {
namespace auth {
namespace {

SqlValue text(std::string value) { return {SqlValue::Text, std::move(value), 0}; }
SqlValue integer(int64_t value) { return {SqlValue::Integer, {}, value}; }

// The kinds of the columns of KeyColumns.h, in their order.
const std::vector<SqlValue::Kind>& keyColumns() {
  static const std::vector<SqlValue::Kind> kinds = {
      SqlValue::Text, SqlValue::Text,    SqlValue::Text,    SqlValue::Bytes,  SqlValue::Integer,
      SqlValue::Text, SqlValue::Integer, SqlValue::Integer, SqlValue::Integer};
  return kinds;
}

std::vector<SqlValue> columnsOf(const keycolumns::Stored& stored) {
  return {text(stored.id),           text(stored.secretHash),
          text(stored.kind),         {SqlValue::Bytes, stored.owner, 0},
          integer(stored.readOnly),  text(stored.namespaces),
          integer(stored.expiresAt), integer(stored.createdAt),
          integer(stored.revokedAt)};
}

// The columns of KeyColumns.h, in their order.
constexpr char kColumns[] =
    "id, secret_hash, kind, owner, read_only, namespaces, expires_at, created_at, revoked_at";

KeyRecord recordOf(std::vector<SqlValue>& row) {
  keycolumns::Stored stored;
  stored.id = std::move(row[0].text);
  stored.secretHash = std::move(row[1].text);
  stored.kind = std::move(row[2].text);
  stored.owner = std::move(row[3].text);
  stored.readOnly = row[4].number;
  stored.namespaces = std::move(row[5].text);
  stored.expiresAt = row[6].number;
  stored.createdAt = row[7].number;
  stored.revokedAt = row[8].number;
  return keycolumns::toRecord(stored);
}

}  // namespace

SqlKeyStore::SqlKeyStore(const Dialect& dialect) : statements_(statementsIn(dialect)) {}

SqlKeyStore::Statements SqlKeyStore::statementsIn(const Dialect& dialect) {
  const std::string made = dialect.madeColumn;
  Statements statements{
      std::string("INSERT INTO api_keys (") + kColumns +
          ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      std::string("SELECT ") + kColumns + " FROM api_keys WHERE id = ?1",
      // Within one second (created_at is kept in seconds) in the order made.
      std::string("SELECT ") + kColumns + " FROM api_keys ORDER BY created_at, " + made,
      "UPDATE api_keys SET revoked_at = ?2 WHERE id = ?1 AND revoked_at = 0",
      "SELECT 1 FROM api_keys WHERE id = ?1",
      "SELECT id FROM api_keys",
      // A new key raises both.
      "SELECT count(*), coalesce(max(" + made + "), 0) FROM api_keys",
  };
  for (std::string* text :
       {&statements.insert, &statements.selectOne, &statements.selectAll, &statements.revoke,
        &statements.exists, &statements.ids, &statements.idsMarker}) {
    std::replace(text->begin(), text->end(), '?', dialect.parameterSign);
  }
  return statements;
}

void SqlKeyStore::add(const KeyRecord& key) {
  const std::vector<SqlValue> columns = columnsOf(keycolumns::fromRecord(key));
  std::lock_guard<std::mutex> lock(mutex_);
  run(statements_.insert.c_str(), columns, {});
}

std::optional<KeyRecord> SqlKeyStore::find(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  countLookup();
  std::vector<KeyRecord> found = keys(statements_.selectOne, {text(id)});
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<KeyRecord> SqlKeyStore::all() {
  std::lock_guard<std::mutex> lock(mutex_);
  return keys(statements_.selectAll, {});
}

bool SqlKeyStore::revoke(const std::string& id, int64_t at) {
  std::lock_guard<std::mutex> lock(mutex_);
  run(statements_.revoke.c_str(), {text(id), integer(at)}, {});
  return !run(statements_.exists.c_str(), {text(id)}, {SqlValue::Integer}).empty();
}

std::vector<std::string> SqlKeyStore::ids() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> ids;
  for (Row& row : run(statements_.ids.c_str(), {}, {SqlValue::Text}))
    ids.push_back(std::move(row[0].text));
  return ids;
}

std::string SqlKeyStore::idsMarker() {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<Row> rows =
      run(statements_.idsMarker.c_str(), {}, {SqlValue::Integer, SqlValue::Integer});
  return std::to_string(rows.at(0)[0].number) + ":" + std::to_string(rows.at(0)[1].number);
}

std::vector<KeyRecord> SqlKeyStore::keys(const std::string& statement,
                                         const std::vector<SqlValue>& parameters) {
  std::vector<KeyRecord> keys;
  for (Row& row : run(statement.c_str(), parameters, keyColumns())) keys.push_back(recordOf(row));
  return keys;
}

}  // namespace auth
}  // namespace server
}  // namespace vela
