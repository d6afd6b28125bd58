// Several velatable-server instances on one PostgreSQL database; the tests
// give each thread a ProtocolClient of its own: the library points at one
// service per process, these tests spread one test's requests over all.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ProtocolClient.h"
#include "ServerProcess.h"

namespace vela {
namespace testing {

class Instances {
 public:
  // count servers on database (a PostgreSQL URI), started from the calling
  // thread, which must outlive them (see ServerProcess).
  Instances(const std::string& database, int count);

  int count() const { return static_cast<int>(servers_.size()); }
  ServerProcess& server(int index) { return *servers_[static_cast<std::size_t>(index)]; }
  // Starts the index-th server again after it was stopped or killed.
  void restart(int index);
  const std::string& database() const { return database_; }

 private:
  std::string database_;
  std::vector<std::unique_ptr<ServerProcess>> servers_;
};

}  // namespace testing
}  // namespace vela
