// The store's tables in a PostgreSQL database, made on first start. Several
// instances may start at once on a new database: exactly one makes the
// tables, the others find them.
#pragma once

#include <string>

#include "storage/postgres/ConnectionPool.h"

namespace vela {
namespace server {
namespace pg {

// Creates what is missing and refuses (std::runtime_error) a database of a
// newer layout than this program knows. Returns the database's entity-tag
// prefix, made once for the database and then shared by every instance.
std::string prepareSchema(ConnectionPool& pool);

}  // namespace pg
}  // namespace server
}  // namespace vela
