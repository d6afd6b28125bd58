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
  // Without a key owner any well-formed owner passes here; authorize settles whether it owns the
  // namespace.
  if (request.keyOwner && *request.queryOwner != *request.keyOwner)
    throw ServiceError(ResultCode::Forbidden, std::string(kOtherOwner), 403);
  return *request.queryOwner;
}

const std::string* extraQueryOwner(const ServiceRequest& request) {
  // The pointer refers into the request, which must outlive it.
  return request.queryOwner ? &queryOwner(request) : nullptr;
}

void authorize(ReadTransaction& transaction, const ServiceRequest& request,
               std::initializer_list<const std::string*> owners) {
  // Compared before the store is read, so a key for another owner gets the same 403 whether or not
  // the namespace exists.
  if (request.keyOwner) {
    for (const std::string* candidate : owners) {
      if (candidate && *candidate != *request.keyOwner)
        throw ServiceError(ResultCode::Forbidden, std::string(kOtherOwner), 403);
    }
  }
  const std::optional<std::string> owner = transaction.namespaceOwner(request.namespaceName);
  if (!owner)
    throw ServiceError(ResultCode::NamespaceNotFound,
                       "namespace not found: " + quoted(request.namespaceName));
  // Two different owners can never both pass, since each must equal the one stored.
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

Storage::WriteWork ownersChange(const ServiceRequest& request, bool withTable,
                                std::function<void(WriteTransaction&)> change) {
  checkPathNames(request, withTable);
  queryOwner(request);
  return [request, change = std::move(change)](WriteTransaction& write) {
    authorize(write, request, {&*request.queryOwner});
    change(write);
  };
}

std::string existence(Storage& storage, const ServiceRequest& request, bool withTable,
                      const std::function<bool(ReadTransaction&)>& found) {
  checkPathNames(request, withTable);
  bool exists = false;
  storage.read([&](ReadTransaction& read) { exists = found(read); });
  return exists ? "true" : "false";
}

}  // namespace access
}  // namespace server
}  // namespace vela
