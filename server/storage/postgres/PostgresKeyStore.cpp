#include "storage/postgres/PostgresKeyStore.h"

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

constexpr auth::SqlKeyStore::Dialect kDialect = {'$', "made"};

}  // namespace

PostgresKeyStore::PostgresKeyStore(const std::string& uri)
    : SqlKeyStore(kDialect), connection_(uri) {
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

std::vector<PostgresKeyStore::Row> PostgresKeyStore::run(
    const char* statement, const std::vector<auth::SqlValue>& parameters,
    const std::vector<auth::SqlValue::Kind>& columns) {
  // A connection that broke is made again for the next statement.
  if (connection_.broken()) connection_.reconnect();
  Params params;
  for (const auth::SqlValue& parameter : parameters) {
    switch (parameter.kind) {
      case auth::SqlValue::Text:
        params.text(parameter.text);
        break;
      case auth::SqlValue::Bytes:
        params.bytea(parameter.text);
        break;
      case auth::SqlValue::Integer:
        params.int64(parameter.number);
        break;
    }
  }
  const Result result = connection_.run(statement, params);
  std::vector<Row> rows(static_cast<std::size_t>(result.rows()));
  for (int r = 0; r < result.rows(); ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const int column = static_cast<int>(c);
      if (columns[c] == auth::SqlValue::Integer) {
        rows[r].push_back({columns[c], {}, result.integer(r, column)});
      } else {
        rows[r].push_back({columns[c], result.string(r, column), 0});
      }
    }
  }
  return rows;
}

}  // namespace pg
}  // namespace server
}  // namespace vela
