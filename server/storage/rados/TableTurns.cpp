#include "storage/rados/TableTurns.h"

#include <algorithm>
#include <functional>

#include "storage/rados/Layout.h"

namespace vela {
namespace server {
namespace rados {

bool TableTurns::isTableObject(const std::string& object) {
  static const std::string prefix = tableObject(0).substr(0, tableObject(0).size() - 1);
  if (object.size() <= prefix.size() || object.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(object.begin() + static_cast<std::ptrdiff_t>(prefix.size()), object.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

void TableTurns::Held::reading(const std::string& object) {
  if (!isTableObject(object)) return;
  const std::size_t stripe = std::hash<std::string>{}(object) % turns_.stripes_.size();
  if (std::find(stripes_.begin(), stripes_.end(), stripe) != stripes_.end()) return;
  std::unique_lock<std::mutex> lock(turns_.stripes_[stripe], std::defer_lock);
  if (locks_.empty()) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return;
  }
  stripes_.push_back(stripe);
  locks_.push_back(std::move(lock));
}

}  // namespace rados
}  // namespace server
}  // namespace vela
