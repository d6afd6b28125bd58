// createNamespace, existNamespace, deleteNamespace.
#include "protocol/JsonWriter.h"
#include "protocol/ServiceError.h"
#include "protocol/Text.h"
#include "service/Access.h"
#include "service/Operations.h"
#include "storage/Catalog.h"

namespace vela {
namespace server {
namespace operations {

std::string createNamespace(Database& database, const ServiceRequest& request) {
  access::checkPathNames(request, false);
  const std::string& owner = access::queryOwner(request);
  database.write([&](WriteContext& write) {
    if (catalog::namespaceOwner(write.connection, request.namespaceName)) {
      throw ServiceError(ResultCode::NamespaceExists,
                         "namespace exists: " + quoted(request.namespaceName));
    }
    catalog::insertNamespace(write.connection, request.namespaceName, owner);
  });
  return "null";
}

// Existence only: no owner is asked for and none is checked.
std::string existNamespace(Database& database, const ServiceRequest& request) {
  access::checkPathNames(request, false);
  bool exists = false;
  database.read([&](Connection& connection) {
    exists = catalog::namespaceOwner(connection, request.namespaceName).has_value();
  });
  return exists ? "true" : "false";
}

std::string deleteNamespace(Database& database, const ServiceRequest& request) {
  access::checkPathNames(request, false);
  const std::string& owner = access::queryOwner(request);
  database.write([&](WriteContext& write) {
    access::authorize(write.connection, request.namespaceName, {&owner});
    if (catalog::namespaceHasTables(write.connection, request.namespaceName)) {
      throw ServiceError(
          ResultCode::NamespaceNotEmpty,
          "namespace not empty: " + quoted(request.namespaceName) + " still holds tables");
    }
    catalog::deleteNamespace(write.connection, request.namespaceName);
  });
  return "null";
}

}  // namespace operations
}  // namespace server
}  // namespace vela
