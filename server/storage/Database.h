// The store that a --db value names, opened and owned by the backend that
// claims it (StorageBackend.h): with this build's backends a postgresql://
// or postgres:// URI is PostgreSQL, a file path or ":memory:" SQLite. The
// service works on its Storage and never learns which backend it is.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "storage/Storage.h"

namespace vela {
namespace server {

class Database {
 public:
  // readerCount: connections for reads running at once (the I/O threads).
  // Throws std::runtime_error when no backend of this build claims location.
  Database(const std::string& location, std::size_t readerCount);

  Storage& storage() { return *storage_; }

 private:
  std::unique_ptr<Storage> storage_;
};

// The store at location, opened by the backend that claims it.
std::unique_ptr<Storage> openStorage(const std::string& location, std::size_t readerCount);

}  // namespace server
}  // namespace vela
