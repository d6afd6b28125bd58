// The store that a --db value names, opened and owned: a postgresql:// or
// postgres:// URI is PostgreSQL, a file path or ":memory:" SQLite. The service works on its Storage and never learns
// which backend it is.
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
  Database(const std::string& location, std::size_t readerCount);

  Storage& storage() { return *storage_; }

 private:
  std::unique_ptr<Storage> storage_;
};

}  // namespace server
}  // namespace vela
