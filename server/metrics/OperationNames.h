// What a request is, as the metrics label it: the service's operation by
// its name in protocol/OperationTable.h, or "admin", "explorer" for those
// scopes and "other" for a service path that is no operation. Found by the
// same route table as the service's router, which allocates nothing to find
// a path. Thread-safe once made.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "http/Exchange.h"
#include "protocol/RouteTable.h"

namespace vela {
namespace server {

class OperationNames {
 public:
  OperationNames();

  // The labels, by index.
  std::size_t size() const { return names_.size(); }
  std::string_view name(std::size_t index) const { return names_[index]; }

  // target: as sent, with its query.
  std::size_t indexOf(Scope scope, std::string_view method, std::string_view target) const;

 private:
  RouteTable<std::size_t> operations_;  // an operation's label index
  std::vector<std::string_view> names_;
  std::size_t admin_, explorer_, other_;
};

}  // namespace server
}  // namespace vela
