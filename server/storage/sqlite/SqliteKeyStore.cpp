#include "storage/sqlite/SqliteKeyStore.h"

namespace vela {
namespace server {
namespace {

constexpr int kBusyWaitMs = 5000;

// Run at each open: a table that already exists is left as it is, so a column added here does not
// reach an existing file.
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

constexpr auth::SqlKeyStore::Dialect kDialect = {'?', "rowid"};

}  // namespace

SqliteKeyStore::SqliteKeyStore(const std::string& path)
    : SqlKeyStore(kDialect),
      connection_(std::make_unique<Connection>(
          path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX)) {
  sqlite3_busy_timeout(connection_->handle(), kBusyWaitMs);
  connection_->execute("PRAGMA journal_mode=DELETE");
  connection_->execute("PRAGMA synchronous=FULL");
  connection_->execute(kCreate);
}

std::vector<SqliteKeyStore::Row> SqliteKeyStore::run(
    const char* statement, const std::vector<auth::SqlValue>& parameters,
    const std::vector<auth::SqlValue::Kind>& columns) {
  Query query = connection_->query(statement);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const auth::SqlValue& parameter = parameters[i];
    const int index = static_cast<int>(i) + 1;
    if (parameter.kind == auth::SqlValue::Integer) {
      query.bind(index, parameter.number);
    } else {
      query.bind(index, parameter.text);
    }
  }
  std::vector<Row> rows;
  while (query.step()) {
    Row& row = rows.emplace_back();
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const int column = static_cast<int>(c);
      if (columns[c] == auth::SqlValue::Integer) {
        row.push_back({columns[c], {}, query.integer(column)});
      } else {
        row.push_back({columns[c], query.text(column), 0});
      }
    }
  }
  return rows;
}

}  // namespace server
}  // namespace vela
