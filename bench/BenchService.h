// B6's service: velatable-server on a file database in a scratch folder,
// started on first use and stopped with this object. Holds the namespace and
// tables the B6 scenarios write to, and hands out row keys never used before.
#pragma once

#include <memory>
#include <string>

#include "ServerProcess.h"
#include "TemporaryDirectory.h"

namespace vela {
namespace bench {

class BenchService {
 public:
  explicit BenchService(std::string program) : program_(std::move(program)) {}

  // Starts the service if it is not running, points the library at it and
  // makes sure the namespace and `table` exist. Throws std::runtime_error.
  void use(const std::u16string& table);

  const std::string& address() const;
  double serviceCpuSeconds() const;
  const std::string& scratch() const;

  // A prefix no earlier call returned, for unique row keys.
  std::string freshKeyPrefix();

 private:
  std::string program_;
  std::unique_ptr<testing::TemporaryDirectory> scratch_;
  std::unique_ptr<testing::ServerProcess> process_;
  long prefixes_ = 0;
};

constexpr char16_t kServiceNamespace[] = u"bench6";

}  // namespace bench
}  // namespace vela
