#include "metrics/OperationNames.h"

#include <algorithm>

#include "protocol/OperationTable.h"
#include "protocol/QueryParameters.h"
#include "protocol/RouteTable.h"

namespace vela {
namespace server {
namespace {

bool matches(const std::vector<std::string_view>& segments, std::string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (start > path.size()) return false;
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    const bool placeholder = segments[i].size() >= 2 && segments[i].front() == '{';
    if (!placeholder && segment != segments[i]) return false;
    start = end + 1;
  }
  // Every segment of the path taken, none left over.
  return start == path.size() + 1;
}

}  // namespace

OperationNames::OperationNames() {
  for (const OperationEntry& op : operationTable()) {
    patterns_.push_back(Pattern{op.method, splitPath(op.path)});
    names_.push_back(op.name);
  }
  admin_ = names_.size();
  names_.push_back("admin");
  explorer_ = names_.size();
  names_.push_back("explorer");
  other_ = names_.size();
  names_.push_back("other");
}

std::size_t OperationNames::indexOf(Scope scope, std::string_view method,
                                    std::string_view target) const {
  if (scope == Scope::Admin) return admin_;
  if (scope == Scope::Explorer) return explorer_;
  const std::string_view path = pathOf(target);
  if (path.empty() || path.front() != '/') return other_;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (patterns_[i].method == method && matches(patterns_[i].segments, path.substr(1))) return i;
  }
  return other_;
}

}  // namespace server
}  // namespace vela
