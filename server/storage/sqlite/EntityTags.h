// Makes the entity tags of row writes: unique per write, also across
// restarts. A tag is the database's random prefix and a counter that only
// grows ("3f9a0c1e-2a"); the counter is saved in the transaction that uses
// it. Only the writer connection makes tags.
#pragma once

#include <cstdint>
#include <string>

#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {

class EntityTags {
 public:
  // Reads the prefix and the counter, making a new prefix for a new database.
  explicit EntityTags(Connection& writer);

  std::string next();
  // Saves the counter if tags were made since the last save; called inside
  // the write transaction. A tag handed out in a transaction that then rolls
  // back is simply never used.
  void save(Connection& writer);

 private:
  std::string prefix_;
  uint64_t counter_ = 0;
  bool unsaved_ = false;
};

}  // namespace server
}  // namespace vela
