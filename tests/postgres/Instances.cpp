/*
 * Starts servers one by one on the same database; restart replaces one in its slot.
 */
#include "Instances.h"

#include <stdexcept>

namespace vela {
namespace testing {

Instances::Instances(const std::string& database, int count) : database_(database) {
  for (int i = 0; i < count; ++i) {
    ServerProcess::Options options;
    options.database = database;
    servers_.push_back(std::make_unique<ServerProcess>(options));
  }
}

void Instances::restart(int index) {
  ServerProcess::Options options;
  options.database = database_;
  // The new server is constructed before the old one is destroyed.
  servers_[static_cast<std::size_t>(index)] = std::make_unique<ServerProcess>(options);
}

}  // namespace testing
}  // namespace vela
