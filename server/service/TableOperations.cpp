// listTables, createTable, existTable, deleteTable.
#include "domain/JsonWriter.h"
#include "protocol/ServiceError.h"
#include "protocol/Text.h"
#include "service/Access.h"
#include "service/Operations.h"

namespace vela {
namespace server {
namespace operations {

// The owner check and the list share one read transaction, so both see the same committed state.
std::string listTables(Storage& storage, const ServiceRequest& request) {
  access::checkPathNames(request, false);
  const std::string& owner = access::queryOwner(request);
  std::vector<std::string> names;
  storage.read([&](ReadTransaction& read) {
    access::authorize(read, request, {&owner});
    names = read.tableNames(request.namespaceName);
  });
  JsonWriter writer;
  writer.beginArray();
  for (const std::string& name : names) writer.string(name);
  return writer.endArray().take();
}

WriteWork createTable(const ServiceRequest& request) {
  return access::ownersChange(request, true, [request](WriteTransaction& write) {
    if (write.tableId(request.namespaceName, request.tableName)) {
      throw ServiceError(ResultCode::TableExists, "table exists: " + quoted(request.tableName));
    }
    write.insertTable(request.namespaceName, request.tableName);
  });
}

// A table of a namespace that does not exist does not exist either.
std::string existTable(Storage& storage, const ServiceRequest& request) {
  return access::existence(storage, request, true, [&](ReadTransaction& read) {
    return read.tableId(request.namespaceName, request.tableName).has_value();
  });
}

WriteWork deleteTable(const ServiceRequest& request) {
  return access::ownersChange(request, true, [request](WriteTransaction& write) {
    write.deleteTable(access::requireTable(write, request));
  });
}

}  // namespace operations
}  // namespace server
}  // namespace vela
