/*
 * Runs one server process for all tables and reaches it through the library's own table calls. The
 * accessors dereference what use() creates, so use() has to come first.
 */
#include "BenchService.h"

#include <stdexcept>

#include "HostSetup.h"
#include "ProcessUsage.h"
#include "vela/TableStore.h"

namespace vela {
namespace bench {

namespace store = vela::HttpClient::TableStore;

void BenchService::use(const std::u16string& table) {
  if (!process_) {
    // The folder is declared before the process and so outlives it: the server stops before its
    // database folder goes.
    scratch_ = std::make_unique<testing::TemporaryDirectory>();
    testing::ServerProcess::Options options;
    options.executable = program_;
    options.database = scratch_->file("bench.db");
    options.onTestStore = false;
    process_ = std::make_unique<testing::ServerProcess>(options);
  }
  pointLibraryAt(process_->url16());
  // Create is tried only when the name is missing, so repeated calls for a table are harmless.
  if (!store::existNamespace(kServiceNamespace) && !store::createNamespace(kServiceNamespace)) {
    throw std::runtime_error("the service refused the namespace");
  }
  if (!store::existTable(kServiceNamespace, table) &&
      !store::createTable(kServiceNamespace, table)) {
    throw std::runtime_error("the service refused the table");
  }
}

const std::string& BenchService::address() const { return process_->url(); }

double BenchService::serviceCpuSeconds() const { return testing::cpuSeconds(process_->pid()); }

const std::string& BenchService::scratch() const { return scratch_->path(); }

// Gives "k0-", then "k1-", and so on.
std::string BenchService::freshKeyPrefix() { return "k" + std::to_string(prefixes_++) + "-"; }

}  // namespace bench
}  // namespace vela
