#include "TestStore.h"

#ifdef VELA_TESTS_ON_POSTGRESQL
#include <libpq-fe.h>
#endif
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace vela {
namespace testing {
namespace {

std::string fromFile(const char* path, const char* what = "PostgreSQL URI") {
  std::ifstream in(path);
  std::string uri;
  std::getline(in, uri);
  if (uri.empty()) throw std::runtime_error(std::string("no ") + what + " in " + path);
  return uri;
}

// Mixes in one byte at a time, wrapping at 64 bits. The result depends on the path alone, so a
// later process finds the same database, and t_ with 16 hex digits needs no quoting in SQL.
std::string hashName(const std::string& path) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "t_%016llx", static_cast<unsigned long long>(hash));
  return buffer;
}

#ifdef VELA_TESTS_ON_POSTGRESQL
using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

Connection connect(const std::string& uri) {
  // The connection is owned before its status is checked, so a failed one is also released when
  // the exception leaves.
  Connection connection(PQconnectdb(uri.c_str()), PQfinish);
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    throw std::runtime_error(std::string("cannot reach the test PostgreSQL: ") +
                             PQerrorMessage(connection.get()));
  }
  // Without this, notices such as the one DROP DATABASE IF EXISTS gives for an absent database
  // would go to standard error.
  PQsetNoticeProcessor(connection.get(), [](void*, const char*) {}, nullptr);
  return connection;
}

// A statement that takes no parameters (CREATE and DROP DATABASE take none):
// every name in it is ours, made of [a-z0-9_]. True when it ran; false for a
// failure with the SQLSTATE tolerated; throws for any other failure.
bool execute(PGconn* connection, const std::string& sql, const char* tolerated = nullptr) {
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection, sql.c_str()), PQclear);
  if (PQresultStatus(result.get()) == PGRES_COMMAND_OK) return true;
  const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
  if (tolerated && state && std::string(state) == tolerated) return false;
  throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
}

// The unnamed connection lives until the whole statement ends, so the raw pointer stays valid
// during the call.
void createDatabase(const std::string& uri, const std::string& name) {
  // 42P04: made by an earlier server.
  execute(connect(uri).get(), "CREATE DATABASE " + name, "42P04");
}

#else
[[noreturn]] void noPostgres(const std::string& name) {
  throw std::runtime_error("this build has no PostgreSQL backend; cannot make " + name);
}

void createDatabase(const std::string&, const std::string& name) { noPostgres(name); }
#endif

// A rados run's tests (and the servers they start) live in the cluster's
// clients' network namespace, named in the file "netns" beside the
// location's; entered before main, while the process has one thread.
const bool enteredRadosNamespace = [] {
  const char* file = std::getenv("VELA_TEST_RADOS_URI_FILE");
  if (!file) return false;
  std::string path(file);
  std::ifstream in(path.substr(0, path.rfind('/') + 1) + "netns");
  std::string name;
  if (!std::getline(in, name) || name.empty()) return false;
  const int handle = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0 || setns(handle, CLONE_NEWNET) != 0) {
    std::fprintf(stderr, "cannot enter the network namespace %s\n", name.c_str());
    std::exit(1);
  }
  close(handle);
  return true;
}();

}  // namespace

std::string radosUri() {
  if (const char* file = std::getenv("VELA_TEST_RADOS_URI_FILE")) return fromFile(file, "rados:// location");
  return "";
}

// When both variables are set, the file wins.
std::string postgresUri() {
  if (const char* file = std::getenv("VELA_TEST_POSTGRES_URI_FILE")) return fromFile(file);
  if (const char* uri = std::getenv("VELA_POSTGRES_URI")) return uri;
  return "";
}

// Replaces or inserts the path part and keeps the query: with the database new, both host/old?x=1
// and host?x=1 become host/new?x=1.
std::string withDatabase(const std::string& uri, const std::string& database) {
  const std::size_t query = std::min(uri.find('?'), uri.size());
  const std::size_t hostStart = uri.find("://") + 3;
  std::size_t slash = uri.find('/', hostStart);
  // A slash after the question mark belongs to a parameter's value, not to the database name.
  if (slash == std::string::npos || slash > query) slash = query;
  return uri.substr(0, slash) + "/" + database + uri.substr(query);
}

void recreateDatabase(const std::string& uri, const std::string& name) {
#ifdef VELA_TESTS_ON_POSTGRESQL
  const Connection connection = connect(uri);
  // Sent as two commands, because PostgreSQL runs several in one string as a single transaction,
  // and neither of these may run inside one.
  execute(connection.get(), "DROP DATABASE IF EXISTS " + name);
  execute(connection.get(), "CREATE DATABASE " + name);
#else
  (void)uri;
  noPostgres(name);
#endif
}

std::string storeFor(const std::string& path) {
  static std::atomic<int> fresh{0};
  if (const std::string rados = radosUri(); !rados.empty() && path.rfind("rados://", 0) != 0) {
    const std::string name = path == ":memory:" ? "m_" + std::to_string(getpid()) + "_" +
                                                      std::to_string(fresh++) + "_" +
                                                      std::to_string(time(nullptr))
                                                : hashName(path);
    return rados + (rados.find('?') == std::string::npos ? "?" : "&") + "namespace=" + name;
  }
  const std::string base = postgresUri();
  if (base.empty() || path.rfind("postgres", 0) == 0) return path;
  const std::string name = path == ":memory:" ? "m_" + std::to_string(getpid()) + "_" +
                                                    std::to_string(fresh++)
                                              : hashName(path);
  createDatabase(base, name);
  return withDatabase(base, name);
}

}  // namespace testing
}  // namespace vela
