/*
 * Gives each operation of the table a label index, adds three fixed labels after them, and maps a
 * request to one of these indexes.
 */
#include "metrics/OperationNames.h"

#include "protocol/OperationTable.h"
#include "protocol/QueryParameters.h"

namespace vela {
namespace server {

OperationNames::OperationNames() {
  for (const OperationEntry& op : operationTable()) {
    // The size is read before the push, so the index stored with the route is the place its name
    // takes next.
    operations_.add(op.method, op.path, names_.size());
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
  const auto match = operations_.find(method, pathOf(target));
  // Any outcome but a match shares one label, so unknown paths can't add new ones.
  if (match.outcome != RouteTable<std::size_t>::Match::Outcome::Matched) return other_;
  return match.entry->target;
}

}  // namespace server
}  // namespace vela
