#include "storage/postgres/Connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <optional>
#include <string_view>
#include <utility>

#include "storage/postgres/ConnectionUri.h"

namespace vela {
namespace server {
namespace pg {
namespace {

// Takes the place of libpq's default processor, which prints server notices to stderr.
void ignoreNotice(void*, const char*) {}

// libpq's message without its trailing newline.
std::string trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

Connection::Connection(std::string uri, std::string applicationName)
    : uri_(std::move(uri)), applicationName_(std::move(applicationName)) {
  connect();
}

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
  // An idle connection is probed after 5 seconds, then every 2, and given up after 3 lost probes:
  // 5 + 3 * 2 = 11 seconds. tcp_user_timeout is in milliseconds and limits how long sent data may
  // stay unacknowledged.
  const char* values[] = {"2", applicationName_.c_str(), "5", "2", "3", "10000", uri_.c_str(), nullptr};
  PQfinish(conn_);
  // Prepared statements end with their session; a name kept from the old one would be unknown to
  // the new server process.
  prepared_.clear();
  // The last argument lets libpq expand dbname as a URI or key=value string. Later keywords win
  // over earlier ones, which is why dbname stands last in the arrays.
  conn_ = PQconnectdbParams(keys, values, 1);
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string message = trimmed(PQerrorMessage(conn_));
    PQfinish(conn_);
    // With a null conn_, broken() reports true and a later PQfinish does nothing, so a failed
    // reconnect can be tried again.
    conn_ = nullptr;
    throw PgError("", "cannot connect to " + maskedUri(uri_) + ": " + message, true);
  }
  PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
}

bool Connection::broken() const { return conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK; }

bool Connection::lostWhileIdle() {
  if (broken()) return true;
  pollfd idle{PQsocket(conn_), POLLIN, 0};
  if (poll(&idle, 1, 0) <= 0) return false;
  // Read what came, so that libpq sees the end of the stream if it came too.
  PQconsumeInput(conn_);
  return true;
}

void Connection::abandonPipeline(const char* what) {
  const std::string message = trimmed(PQerrorMessage(conn_));
  PQfinish(conn_);
  conn_ = nullptr;
  prepared_.clear();
  throw PgError("", std::string("postgres ") + what + ": " + message, true);
}

void Connection::reconnect() { connect(); }

void Connection::fail(pg_result* result, const char* what) {
  // The field points into the result, so it is copied into a string before PQclear frees it.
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
  if (!deferred_.empty()) {
    // The statement joins the queue as its last entry, and sendDeferred returns the last entry's
    // result. With BEGIN and an INSERT waiting, a SELECT passed here makes three statements in one
    // round trip and gets its own rows back.
    deferred_.push_back({sql, params, nullptr, nullptr, false});
    return sendDeferred();
  }
  // The lookup compares addresses, not text: a buffer reused for other SQL would run the statement
  // prepared earlier.
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) {
    // The map only grows within a session, so its size gives an unused name: vela0, vela1 and so
    // on.
    std::string name = "vela" + std::to_string(prepared_.size());
    ++roundTrips_;
    PGresult* prepared = PQprepare(conn_, name.c_str(), sql, params.count(), params.types());
    if (PQresultStatus(prepared) != PGRES_COMMAND_OK) fail(prepared, "prepare");
    PQclear(prepared);
    found = prepared_.emplace(sql, std::move(name)).first;
  }
  const std::vector<const char*> values = params.valuePointers();
  const std::vector<int> lengths = params.lengths();
  const std::vector<int> formats = params.formats();
  ++roundTrips_;
  // The final 1 asks for results in binary format, as the pipelined path does too.
  PGresult* result = PQexecPrepared(conn_, found->second.c_str(), params.count(), values.data(),
                                    lengths.data(), formats.data(), 1);
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(result, "statement");
  return Result(result);
}

void Connection::execute(const char* sql) {
  if (broken()) throw PgError("", "postgres: the connection is closed", true);
  // The simple protocol cannot join a pipeline: what waits goes first.
  if (!deferred_.empty()) sendDeferred();
  ++roundTrips_;
  PGresult* result = PQexec(conn_, sql);
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(result, "statement");
  PQclear(result);
}

void Connection::copy(const char* sql, std::string_view data) {
  if (broken()) throw PgError("", "postgres: the connection is closed", true);
  if (!deferred_.empty()) sendDeferred();
  ++roundTrips_;
  PGresult* started = PQexec(conn_, sql);
  if (PQresultStatus(started) != PGRES_COPY_IN) fail(started, "copy");
  PQclear(started);
  // A stream libpq could not send is ended as failed, so that the server
  // rolls the COPY back and answers; the answer says why.
  const bool sent =
      PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) == 1 &&
      PQputCopyEnd(conn_, nullptr) == 1;
  if (!sent && !broken()) PQputCopyEnd(conn_, "the stream could not be sent");
  ++roundTrips_;
  PGresult* result = PQgetResult(conn_);
  // Everything up to the end of the command is read, so that the next
  // call (ROLLBACK, after a failure) finds the connection idle.
  while (PGresult* more = PQgetResult(conn_)) PQclear(more);
  if (PQresultStatus(result) != PGRES_COMMAND_OK || !sent) fail(result, "copy");
  PQclear(result);
}

void Connection::defer(const char* sql, Params params, const char* divisionByZeroMeans,
                       const char* asState) {
  deferred_.push_back({sql, std::move(params), divisionByZeroMeans, asState, false});
}

void Connection::deferBegin(const char* sql) {
  commitSent_ = false;
  deferControl(sql);
}

void Connection::deferControl(const char* sql) {
  deferred_.push_back({sql, Params(), nullptr, nullptr, true});
}

bool Connection::dropDeferredFrom(const char* sql) {
  for (auto d = deferred_.begin(); d != deferred_.end(); ++d) {
    if (d->control && d->sql == sql) {
      deferred_.erase(d, deferred_.end());
      return true;
    }
  }
  return false;
}

void Connection::commit() {
  if (broken()) throw PgError("", "postgres: the connection is closed", true);
  deferred_.push_back({"COMMIT", Params(), nullptr, nullptr, true});
  sendDeferred();
}

const std::string* Connection::preparedName(const char* sql) const {
  const auto found = prepared_.find(sql);
  return found == prepared_.end() ? nullptr : &found->second;
}

Result Connection::sendDeferred() {
  std::vector<Deferred> batch;
  batch.swap(deferred_);
  if (PQenterPipelineMode(conn_) != 1) fail(nullptr, "pipeline");
  // From here every failure leaves the pipeline or drops the connection.
  if (std::string_view(batch.back().sql) == "COMMIT") commitSent_ = true;
  // What each result answers: a statement of the batch, or the preparation
  // of one sent for the first time (its name is kept once it succeeded).
  struct Sent {
    const Deferred* statement;
    std::string preparing;
  };
  std::vector<Sent> sent;
  std::map<const char*, std::string> naming;  // first uses in this batch
  for (const Deferred& d : batch) {
    bool ok;
    if (d.control) {
      ok = PQsendQueryParams(conn_, d.sql, 0, nullptr, nullptr, nullptr, nullptr, 1) == 1;
    } else {
      const std::string* name = preparedName(d.sql);
      if (!name) {
        auto made = naming.find(d.sql);
        if (made == naming.end()) {
          made = naming.emplace(d.sql, "vela" + std::to_string(prepared_.size() + naming.size())).first;
          if (PQsendPrepare(conn_, made->second.c_str(), d.sql, d.params.count(), d.params.types()) != 1)
            abandonPipeline("prepare");
          sent.push_back({nullptr, made->second});
        }
        name = &made->second;
      }
      const std::vector<const char*> values = d.params.valuePointers();
      const std::vector<int> lengths = d.params.lengths();
      const std::vector<int> formats = d.params.formats();
      ok = PQsendQueryPrepared(conn_, name->c_str(), d.params.count(), values.data(), lengths.data(),
                               formats.data(), 1) == 1;
    }
    if (!ok) abandonPipeline("statement");
    sent.push_back({&d, ""});
  }
  if (PQpipelineSync(conn_) != 1) abandonPipeline("pipeline");
  ++roundTrips_;
  // Every result is read, up to the sync point, before the first failure is
  // thrown: the connection must leave the pipeline empty.
  std::optional<PgError> failure;
  PGresult* last = nullptr;
  for (const Sent& one : sent) {
    PGresult* result = PQgetResult(conn_);
    while (PGresult* more = PQgetResult(conn_)) PQclear(more);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      if (!one.statement) {
        for (const auto& [sql, name] : naming)
          if (name == one.preparing) prepared_[sql] = name;
      }
      if (one.statement == &batch.back()) {
        last = result;
        continue;
      }
    } else if (status != PGRES_PIPELINE_ABORTED && !failure) {
      const char* field = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
      const std::string state = field ? field : "";
      const std::string message =
          trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
      if (state == "22012" && one.statement && one.statement->divisionByZeroMeans) {
        failure.emplace(one.statement->asState, std::string("postgres: ") + one.statement->divisionByZeroMeans,
                        false);
      } else {
        failure.emplace(state, "postgres statement: " + message, broken());
      }
    }
    PQclear(result);
  }
  PGresult* sync = PQgetResult(conn_);
  const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
  PQclear(sync);
  if (!synced || PQexitPipelineMode(conn_) != 1) {
    PQclear(last);
    // The first failure says why (the server closed the connection), when there was one.
    if (failure) {
      PQfinish(conn_);
      conn_ = nullptr;
      prepared_.clear();
      throw PgError(failure->sqlstate(), failure->what(), true);
    }
    abandonPipeline("pipeline");
  }
  if (failure) {
    PQclear(last);
    throw *failure;
  }
  return Result(last);
}

}  // namespace pg
}  // namespace server
}  // namespace vela
