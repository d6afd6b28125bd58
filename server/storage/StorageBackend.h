// A kind of store that --db can name. Each backend folder defines one
// (see storage/CMakeLists.txt); Database opens a location with the backend
// that claims it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/Storage.h"
#include "storage/StoreTools.h"

namespace vela {
namespace server {
namespace auth {
class KeyStore;
}

struct StorageBackend {
  const char* name;
  // True when location is written in this backend's form.
  bool (*claims)(const std::string& location);
  // readerCount: reads running at once (the I/O threads); writerCount:
  // writing connections, for a backend that has several (0: its default).
  std::unique_ptr<Storage> (*open)(const std::string& location, std::size_t readerCount,
                                   std::size_t writerCount);
  // The keys kept with the store at location (auth/KeyStore.h).
  std::unique_ptr<auth::KeyStore> (*openKeys)(const std::string& location);
  // The store tools (StoreTools.h); nullptr where the database's own serve.
  void (*backup)(const BackupRequest& request) = nullptr;
  StoreReport (*check)(const std::string& location) = nullptr;
};

// The backend that claims location; throws std::runtime_error when none does.
const StorageBackend& backendFor(const std::string& location);

// The backends of this build, in the order storage/CMakeLists.txt adds them.
const std::vector<const StorageBackend*>& builtInBackends();

// The scheme of a location written as a URI ("postgresql" of
// "postgresql://host/db"); empty for anything else, a file path among them.
std::string_view uriScheme(std::string_view location);

}  // namespace server
}  // namespace vela
