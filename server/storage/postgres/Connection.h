// One libpq connection, used by one thread at a time. Statements are
// prepared on first use and kept for the connection's life; SQL text is
// always a string constant of ours and every value a bound parameter.
//
// A failed call throws PgError with its SQLSTATE. When the connection breaks
// (the server restarted, the network went), the call in flight fails with
// connectionLost() and the connection is made again by reconnect(), which the
// pool calls before lending it out again.
#pragma once

#include <map>
#include <string>

#include "storage/postgres/Params.h"
#include "storage/postgres/PgError.h"
#include "storage/postgres/Result.h"

struct pg_conn;

namespace vela {
namespace server {
namespace pg {

class Connection {
 public:
  // uri: any libpq connection URI or key=value string; the password comes
  // from it, PGPASSWORD or ~/.pgpass, as libpq finds it. Throws PgError
  // (connectionLost) when the server cannot be reached.
  explicit Connection(std::string uri);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A statement of ours with parameters; sql must be a string constant, as
  // its address names the prepared statement.
  Result run(const char* sql, const Params& params = Params());
  // SQL without parameters, in the simple protocol: transaction control and
  // schema scripts of several statements.
  void execute(const char* sql);

  bool broken() const;
  // Connects again, dropping the prepared statements of the old session.
  void reconnect();

 private:
  void connect();
  [[noreturn]] void fail(pg_result* result, const char* what);

  std::string uri_;
  pg_conn* conn_ = nullptr;
  std::map<const char*, std::string> prepared_;
};

}  // namespace pg
}  // namespace server
}  // namespace vela
