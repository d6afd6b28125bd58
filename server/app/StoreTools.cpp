#include "app/StoreTools.h"

#include <exception>
#include <iostream>

#include "app/StoreCheck.h"

namespace vela {
namespace server {

StoreTools::StoreTools(CLI::App& app) {
  backup_ = app.add_subcommand(
      "backup", "copy a SQLite store as of one moment, while a service may be writing to it");
  backup_->add_option("--db", backupRequest_.source, "the store")->required();
  backup_->add_option("--to", backupRequest_.target, "the copy to make")->required();
  backup_->add_flag("--force", backupRequest_.replace, "replace the copy if it exists");
  check_ = app.add_subcommand(
      "check", "verify a SQLite store: integrity, layout, what it holds; exit 1 on a fault");
  check_->add_option("--db", checkPath_, "the store")->required();
}

bool StoreTools::chosen() const { return backup_->parsed() || check_->parsed(); }

int StoreTools::run() const {
  try {
    if (backup_->parsed()) {
      backupStore(backupRequest_);
      std::cout << "backed up " << backupRequest_.source << " to " << backupRequest_.target
                << std::endl;
      return 0;
    }
    const StoreReport report = checkStore(checkPath_);
    std::cout << describe(report) << std::flush;
    return report.passed() ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "velatable-server: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace server
}  // namespace vela
