// One libpq connection, used by one thread at a time. Statements are
// prepared on first use and kept for the connection's life; SQL text is
// always a string constant of ours and every value a bound parameter.
//
// A failed call throws PgError with its SQLSTATE. When the connection breaks
// (the server restarted, the network went), the call in flight fails with
// connectionLost() and the connection is made again by reconnect(), which the
// pool calls before lending it out again.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "storage/postgres/Params.h"
#include "storage/postgres/PgError.h"
#include "storage/postgres/Result.h"

struct pg_conn;

namespace vela {
namespace server {
namespace pg {

// The application_name of the service's connections (an instance adds its
// own suffix; see PostgresStorage).
constexpr char kApplicationName[] = "velatable-server";

class Connection {
 public:
  // uri: any libpq connection URI or key=value string; the password comes
  // from it, PGPASSWORD or ~/.pgpass, as libpq finds it. Throws PgError
  // (connectionLost) when the server cannot be reached.
  // applicationName: what pg_stat_activity shows for it.
  explicit Connection(std::string uri, std::string applicationName = kApplicationName);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A statement of ours with parameters; sql must be a string constant, as
  // its address names the prepared statement.
  Result run(const char* sql, const Params& params = Params());
  // SQL without parameters, in the simple protocol: transaction control and
  // schema scripts of several statements.
  void execute(const char* sql);
  // COPY ... FROM STDIN (sql a constant) of data, a whole COPY stream in
  // the statement's format, after what is deferred (which goes first, in a
  // round trip of its own: COPY cannot join a pipeline). Waits twice: for
  // the server to take the stream, and for its end. A failure throws
  // PgError as run does, the connection left usable for ROLLBACK.
  void copy(const char* sql, std::string_view data);

  // A statement whose answer nobody waits for (sql a string constant, as for
  // run, and kept until it is sent): it is sent together with the
  // next one that is waited for (run, execute, commit), all in one round
  // trip, in order. A statement that fails stops the ones after it (the
  // transaction is then rolled back); the PgError of the first failure is
  // thrown by the call that sent it. meaning, when given, says what a
  // division by zero in this statement stands for (a statement that must
  // find a row divides by the rows it found): it is thrown with that text
  // as a PgError of asState (a serialization failure unless told), so that
  // the unit runs again.
  void defer(const char* sql, Params params, const char* divisionByZeroMeans = nullptr,
             const char* asState = kSerializationFailure);
  // BEGIN, sent with the first statement of the transaction.
  void deferBegin(const char* sql);
  // Transaction control without parameters (SAVEPOINT, RELEASE), sent with
  // the next statement; sql a string constant.
  void deferControl(const char* sql);
  // Drops sql, deferred by deferControl and not sent yet, and everything
  // deferred after it; false (and nothing dropped) when it was sent already.
  bool dropDeferredFrom(const char* sql);
  // COMMIT, sent after what is deferred, in the same round trip.
  void commit();
  // Drops what is deferred and not sent (the transaction is rolled back).
  void discardDeferred() { deferred_.clear(); }

  // Round trips to the server so far: each waits for the server's answer.
  std::size_t roundTrips() const { return roundTrips_; }

  bool broken() const;
  // Whether an idle connection is gone or going: broken, or the server sent
  // something unasked (the notice of its shutdown, the end of the stream),
  // which an idle session of ours never gets otherwise. Costs one poll.
  bool lostWhileIdle();
  // After a PgError that lost the connection: whether COMMIT had been sent,
  // so that the transaction may have been committed. Reset by deferBegin.
  bool commitInDoubt() const { return commitSent_; }
  // Connects again, dropping the prepared statements of the old session.
  void reconnect();

 private:
  struct Deferred {
    const char* sql;
    Params params;
    const char* divisionByZeroMeans;
    const char* asState;
    bool control;  // BEGIN or COMMIT: no parameters, not prepared
  };

  void connect();
  [[noreturn]] void fail(pg_result* result, const char* what);
  // A pipeline that cannot be finished leaves the session in pipeline mode,
  // where every later synchronous call fails: the connection is dropped
  // instead, so that the pool makes it again.
  [[noreturn]] void abandonPipeline(const char* what);
  const std::string* preparedName(const char* sql) const;
  // Sends every deferred statement in one pipeline and returns the last
  // one's result.
  Result sendDeferred();

  std::string uri_;
  std::string applicationName_;
  pg_conn* conn_ = nullptr;
  std::map<const char*, std::string> prepared_;
  std::vector<Deferred> deferred_;
  std::size_t roundTrips_ = 0;
  bool commitSent_ = false;
};

}  // namespace pg
}  // namespace server
}  // namespace vela
