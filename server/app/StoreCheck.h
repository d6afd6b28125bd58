// Verifies a SQLite store: the database's own integrity check, the layout
// it was made with, and what it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vela {
namespace server {

struct StoreReport {
  std::vector<std::string> problems;  // integrity_check's findings, empty when sound
  int64_t layout = 0;                 // PRAGMA user_version
  int64_t namespaces = 0;
  int64_t tables = 0;
  int64_t rows = 0;

  // Sound, and of a layout this program serves.
  bool passed() const;
};

// Reads the store at path without changing it (it may be serving). Throws
// std::runtime_error when there is no SQLite database there at all.
StoreReport checkStore(const std::string& path);

// The report as the check command prints it, one "name: value" a line.
std::string describe(const StoreReport& report);

}  // namespace server
}  // namespace vela
