// The store under the tests' servers: SQLite files by default; PostgreSQL
// when the run names one (VELA_TEST_POSTGRES_URI_FILE, a file holding its
// URI, as the CTest fixture sets it; or VELA_POSTGRES_URI, as scripts/pg run
// sets it). The same tests then run on either backend.
#pragma once

#include <string>

namespace vela {
namespace testing {

// The rados:// location of the run (VELA_TEST_RADOS_URI_FILE, a file holding
// it, as the CTest fixture "rados" sets it), or empty.
std::string radosUri();
inline bool onRados() { return !radosUri().empty(); }

// The PostgreSQL URI of the run, or empty when the tests run on SQLite.
std::string postgresUri();
inline bool onPostgres() { return !postgresUri().empty(); }

// What a server is given as --db for the store a test calls path (a file
// name, or ":memory:"): on SQLite the path itself; on RADOS a RADOS
// namespace of its own in the run's pool (the same for the same path); on PostgreSQL a database
// of its own, made on first use: the same one for the same path (a server
// started again finds what the last one left), a new one for ":memory:".
// A PostgreSQL URI is taken as it is.
std::string storeFor(const std::string& path);

// A new empty database on the server of uri (one there of that name is
// dropped first); name is the caller's, made of [a-z0-9_].
void recreateDatabase(const std::string& uri, const std::string& name);

// The URI with its database name replaced.
std::string withDatabase(const std::string& uri, const std::string& database);

}  // namespace testing
}  // namespace vela
