/*
 * Declares the two store subcommands and carries out the one that was parsed. The constructor
 * binds the options to the object's fields, so parsing has to come before chosen() and run().
 * run() picks the backend from the store's location, calls its function, and turns the outcome
 * into an exit status, with results on standard output and errors on standard error.
 */
#include "app/StoreTools.h"

#include <exception>
#include <iostream>

#include "storage/StorageBackend.h"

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
    const std::string& location = backup_->parsed() ? backupRequest_.source : checkPath_;
    const StorageBackend& backend = backendFor(location);
    // Either function may be empty in a backend. Both are needed to go on, even though just one of
    // them is about to be called.
    if (!backend.backup || !backend.check) {
      // Only the scheme: the rest of a URI may hold a password.
      std::cerr << "velatable-server: " << uriScheme(location)
                << ":// stores are backed up and checked with their database's own tools"
                   " (docs/deployment.md)"
                << std::endl;
      return 1;
    }
    if (backup_->parsed()) {
      backend.backup(backupRequest_);
      std::cout << "backed up " << backupRequest_.source << " to " << backupRequest_.target
                << std::endl;
      return 0;
    }
    const StoreReport report = backend.check(checkPath_);
    std::cout << describe(report) << std::flush;
    // A report with faults is printed in full like a good one; the exit status is what tells a
    // script the difference.
    return report.passed() ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "velatable-server: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace server
}  // namespace vela
