#include "storage/postgres/Connection.h"

#include <libpq-fe.h>

#include <utility>

#include "storage/postgres/ConnectionUri.h"

namespace vela {
namespace server {
namespace pg {
namespace {

void ignoreNotice(void*, const char*) {}

// libpq's message without its trailing newline.
std::string trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

Connection::Connection(std::string uri) : uri_(std::move(uri)) { connect(); }

Connection::~Connection() { PQfinish(conn_); }

void Connection::connect() {
  // Defaults first: what the URI says overrides them. Over TCP, a server
  // that vanished without closing the connection (a crashed host, a cut
  // network) is noticed within about ten seconds instead of hours, so the
  // requests waiting on it fail and the pool connects again, to the new
  // primary after a failover; a dead host of a multi-host URI costs each
  // new connection two seconds before libpq tries the next.
  const char* keys[] = {"connect_timeout",   "application_name",    "keepalives_idle",
                        "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                        "dbname",            nullptr};
  const char* values[] = {"2", "velatable-server", "5", "2", "3", "10000", uri_.c_str(), nullptr};
  PQfinish(conn_);
  prepared_.clear();
  conn_ = PQconnectdbParams(keys, values, 1);
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string message = trimmed(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    throw PgError("", "cannot connect to " + maskedUri(uri_) + ": " + message, true);
  }
  PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
}

bool Connection::broken() const { return conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK; }

void Connection::reconnect() { connect(); }

void Connection::fail(pg_result* result, const char* what) {
  const char* field = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::string state = field ? field : "";
  std::string message = trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
  if (message.empty()) message = trimmed(PQerrorMessage(conn_));
  PQclear(result);
  const bool lost = broken();
  throw PgError(std::move(state), std::string("postgres ") + what + ": " + message, lost);
}

Result Connection::run(const char* sql, const Params& params) {
  if (broken()) throw PgError("", "postgres: the connection is closed", true);
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) {
    std::string name = "vela" + std::to_string(prepared_.size());
    PGresult* prepared = PQprepare(conn_, name.c_str(), sql, params.count(), params.types());
    if (PQresultStatus(prepared) != PGRES_COMMAND_OK) fail(prepared, "prepare");
    PQclear(prepared);
    found = prepared_.emplace(sql, std::move(name)).first;
  }
  const std::vector<const char*> values = params.valuePointers();
  const std::vector<int> lengths = params.lengths();
  const std::vector<int> formats = params.formats();
  PGresult* result = PQexecPrepared(conn_, found->second.c_str(), params.count(), values.data(),
                                    lengths.data(), formats.data(), 1);
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(result, "statement");
  return Result(result);
}

void Connection::execute(const char* sql) {
  if (broken()) throw PgError("", "postgres: the connection is closed", true);
  PGresult* result = PQexec(conn_, sql);
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(result, "statement");
  PQclear(result);
}

}  // namespace pg
}  // namespace server
}  // namespace vela
