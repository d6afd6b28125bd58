// The tables of the store, made on first open.
#pragma once

#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {

// Creates the tables of a new database and refuses (StorageError) a database
// of a newer layout than this program knows.
void prepareSchema(Connection& writer);

}  // namespace server
}  // namespace vela
