// A consistent copy of a SQLite store, taken while a service may be writing
// to it: restoring is starting a service on the copy.
#pragma once

#include <string>

namespace vela {
namespace server {

struct BackupRequest {
  std::string source;    // the store (--db)
  std::string target;    // the copy to make (--to)
  bool replace = false;  // an existing target is refused unless this is set
};

// Copies source into target as of one moment: every write committed before
// the copy's read transaction began, none after. The copy is written beside
// the target and renamed onto it once complete and on disk, so the target
// is either absent (or its old self) or whole. Throws std::runtime_error
// with a message for the operator; the partial copy is then removed and the
// source is untouched.
void backupStore(const BackupRequest& request);

}  // namespace server
}  // namespace vela
