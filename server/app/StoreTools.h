// The subcommands of velatable-server that work on a store instead of
// serving it, "backup" and "check", each by the store's backend.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "storage/StoreTools.h"

namespace vela {
namespace server {

class StoreTools {
 public:
  // Adds the subcommands to app; they must outlive its parsing.
  explicit StoreTools(CLI::App& app);

  // One of them was given on the command line.
  bool chosen() const;
  // Runs it; returns the exit status (0 done, 1 failed or found faults).
  int run() const;

 private:
  CLI::App* backup_;
  CLI::App* check_;
  BackupRequest backupRequest_;
  std::string checkPath_;
};

}  // namespace server
}  // namespace vela
