/*
 * Starts the table service on first use, on a database in a scratch directory, and points the
 * library at it. A call of use() has to come before the address, CPU and scratch accessors, which
 * read objects that it creates.
 */
#include "ServiceFixture.h"

#include <stdexcept>

#include "HostSetup.h"
#include "vela/TableStore.h"

namespace vela {
namespace bench {

namespace store = vela::HttpClient::TableStore;

void ServiceFixture::use(const std::u16string& table) {
  if (!process_) {
    scratch_ = std::make_unique<ScratchDirectory>();
    process_ = std::make_unique<ServiceProcess>(program_, scratch_->path() + "/bench.db",
                                                scratch_->path() + "/service.out");
  }
  // Done on every call, not just at the start, because the library's target is shared and other
  // code may have moved it.
  pointLibraryAt(std::u16string(process_->address().begin(), process_->address().end()));
  if (!store::existNamespace(kServiceNamespace) && !store::createNamespace(kServiceNamespace)) {
    throw std::runtime_error("the service refused the namespace");
  }
  if (!store::existTable(kServiceNamespace, table) &&
      !store::createTable(kServiceNamespace, table)) {
    throw std::runtime_error("the service refused the table");
  }
}

const std::string& ServiceFixture::address() const { return process_->address(); }

double ServiceFixture::serviceCpuSeconds() const { return process_->cpuSeconds(); }

const std::string& ServiceFixture::scratch() const { return scratch_->path(); }

// The counter only moves forward, so no prefix comes twice from one fixture: after k7- comes k8-.
std::string ServiceFixture::freshKeyPrefix() { return "k" + std::to_string(prefixes_++) + "-"; }

}  // namespace bench
}  // namespace vela
