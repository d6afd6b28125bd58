#include "metrics/OperationNames.h"

#include "protocol/OperationTable.h"
#include "protocol/QueryParameters.h"

namespace vela {
namespace server {

OperationNames::OperationNames() {
  for (const OperationEntry& op : operationTable()) names_.push_back(op.name);
  admin_ = names_.size();
  names_.push_back("admin");
  explorer_ = names_.size();
  names_.push_back("explorer");
  other_ = names_.size();
  names_.push_back("other");
}

std::size_t OperationNames::indexOf(Scope scope, std::string_view method,
                                    std::string_view target) const {
  Route route = routeOf(method, target);
  route.scope = scope;
  return indexOf(route);
}

std::size_t OperationNames::indexOf(const Route& route) const {
  if (route.scope == Scope::Admin) return admin_;
  if (route.scope == Scope::Explorer) return explorer_;
  if (!route.matched() || route.row->part != Part::Service) return other_;
  // The service's rows come first in the server's table, in this order.
  return static_cast<std::size_t>(route.row - serverTable().data());
}

}  // namespace server
}  // namespace vela
