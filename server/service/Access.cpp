#include "service/Access.h"

#include "protocol/Limits.h"
#include "protocol/RequestBodies.h"
#include "protocol/ServiceError.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace access {

void checkPathNames(const ServiceRequest& request, bool withTable) {
  checkName(request.namespaceName, limits::kNameBytes, "namespace name");
  if (withTable) checkName(request.tableName, limits::kNameBytes, "table name");
}

const std::string& queryOwner(const ServiceRequest& request) {
  if (!request.queryOwner) throw badRequest("the query carries no owner");
  checkName(*request.queryOwner, limits::kNameBytes, "owner");
  return *request.queryOwner;
}

const std::string* extraQueryOwner(const ServiceRequest& request) {
  return request.queryOwner ? &queryOwner(request) : nullptr;
}

void authorize(ReadTransaction& transaction, const std::string& namespaceName,
               std::initializer_list<const std::string*> owners) {
  const std::optional<std::string> owner = transaction.namespaceOwner(namespaceName);
  if (!owner)
    throw ServiceError(ResultCode::NamespaceNotFound,
                       "namespace not found: " + quoted(namespaceName));
  for (const std::string* candidate : owners) {
    if (candidate && *candidate != *owner) throw ServiceError(ResultCode::Forbidden, "forbidden");
  }
}

int64_t requireTable(ReadTransaction& transaction, const ServiceRequest& request) {
  const std::optional<int64_t> id =
      transaction.tableId(request.namespaceName, request.tableName);
  if (!id)
    throw ServiceError(ResultCode::TableNotFound, "table not found: " + quoted(request.tableName));
  return *id;
}

}  // namespace access
}  // namespace server
}  // namespace vela
