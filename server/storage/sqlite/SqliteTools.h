// The SQLite backend's store tools (storage/StoreTools.h), on a store file.
#pragma once

#include <string>

#include "storage/StoreTools.h"

namespace vela {
namespace server {

// Throws std::runtime_error with a message for the operator.
void backupSqliteStore(const BackupRequest& request);
// Throws std::runtime_error when there is no SQLite database at path.
StoreReport checkSqliteStore(const std::string& path);

}  // namespace server
}  // namespace vela
