// The tables of the store, made on first open.
#pragma once

#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {

// The layout this program makes and reads, kept in PRAGMA user_version.
// 2: table_changes, the change counter of each table id; namespaces by owner.
// 3: partition_sizes and table_sizes, the row counts kept with every write;
//    a database of an older layout has them counted once, when it is opened.
// 4: table_rows.head, each row's answer head (domain/StoredFields.h), so a
//    scan answers without escaping the keys and the tag again.
// 5: no new heads: a row written since keeps head empty, and a read makes
//    the head from the keys and the tag. The head nearly doubled the bytes a
//    write puts in the WAL; escaping three short texts costs a read far
//    less. Heads written before stay and are used while their row is
//    unchanged: opening a layout-4 file rewrites nothing.
constexpr int64_t kStoreLayout = 5;

// Creates the tables of a new database and refuses (StorageError) a database
// of a newer layout than this program knows.
void prepareSchema(Connection& writer);

}  // namespace server
}  // namespace vela
