// The keys of a service on a SQLite file PATH, kept in a file of their own,
// PATH.keys, in SQLite's rollback-journal mode. The service's file has one
// writing connection only (see SqliteStorage.h: two writers on one WAL file
// meet a WAL-reset bug of SQLite 3.40); `velatable-server keys` runs while
// the service does, so it writes a file the service only reads, and a
// journal file has no WAL to reset. Both wait up to five seconds for the
// other's lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "storage/keys/SqlKeyStore.h"
#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {

class SqliteKeyStore : public auth::SqlKeyStore {
 public:
  // Opens or creates the file.
  explicit SqliteKeyStore(const std::string& path);

 private:
  std::vector<Row> run(const char* statement, const std::vector<auth::SqlValue>& parameters,
                       const std::vector<auth::SqlValue::Kind>& columns) override;

  std::unique_ptr<Connection> connection_;
};

}  // namespace server
}  // namespace vela
