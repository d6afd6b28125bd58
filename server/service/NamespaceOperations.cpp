// createNamespace, existNamespace, deleteNamespace.
#include "protocol/ServiceError.h"
#include "protocol/Text.h"
#include "service/Access.h"
#include "service/Operations.h"

namespace vela {
namespace server {
namespace operations {

WriteWork createNamespace(const ServiceRequest& request) {
  access::checkPathNames(request, false);
  // Called for its throw alone: once it returns, queryOwner is known to be set, which the unit
  // relies on when it dereferences it.
  access::queryOwner(request);
  // The request is captured by copy, because the unit runs after this function has returned.
  return [request](WriteTransaction& write) {
    // Refused whoever owns the existing namespace, so repeating a successful create fails too.
    if (write.namespaceOwner(request.namespaceName)) {
      throw ServiceError(ResultCode::NamespaceExists,
                         "namespace exists: " + quoted(request.namespaceName));
    }
    write.insertNamespace(request.namespaceName, *request.queryOwner);
  };
}

// Existence only: no owner is asked for and none is checked.
std::string existNamespace(Storage& storage, const ServiceRequest& request) {
  access::checkPathNames(request, false);
  bool exists = false;
  storage.read([&](ReadTransaction& read) {
    exists = read.namespaceOwner(request.namespaceName).has_value();
  });
  // These are JSON literals, ready to stand as the answer's data.
  return exists ? "true" : "false";
}

WriteWork deleteNamespace(const ServiceRequest& request) {
  access::checkPathNames(request, false);
  access::queryOwner(request);
  return [request](WriteTransaction& write) {
    // This comes before the look at the tables, so only the owner learns whether the namespace is
    // empty; a missing namespace is refused here as well.
    access::authorize(write, request, {&*request.queryOwner});
    if (write.namespaceHasTables(request.namespaceName)) {
      throw ServiceError(
          ResultCode::NamespaceNotEmpty,
          "namespace not empty: " + quoted(request.namespaceName) + " still holds tables");
    }
    write.deleteNamespace(request.namespaceName);
  };
}

}  // namespace operations
}  // namespace server
}  // namespace vela
