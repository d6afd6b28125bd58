// What a backend offers the operator beside serving: a consistent copy of a
// store taken while a service may be writing to it (restoring is starting a
// service on the copy), and a check of a store. A backend whose database has
// tools of its own for both (PostgreSQL) offers neither.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vela {
namespace server {

struct BackupRequest {
  std::string source;    // the store (--db)
  std::string target;    // the copy to make (--to)
  bool replace = false;  // an existing target is refused unless this is set
};

struct StoreReport {
  std::vector<std::string> problems;  // the integrity check's findings, empty when sound
  int64_t layout = 0;                 // the layout the store was made with; 0: none
  int64_t newestLayout = 0;           // the newest this program serves
  int64_t namespaces = 0;
  int64_t tables = 0;
  int64_t rows = 0;
  // Sound, and of a layout this program serves.
  bool passed() const {
    return problems.empty() && layout >= 1 && layout <= newestLayout;
  }
};

// The report as the check command prints it, one "name: value" a line.
std::string describe(const StoreReport& report);

}  // namespace server
}  // namespace vela
