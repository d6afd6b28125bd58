// listTables, createTable, existTable, deleteTable.
#include "protocol/JsonWriter.h"
#include "protocol/ServiceError.h"
#include "protocol/Text.h"
#include "service/Access.h"
#include "service/Operations.h"
#include "storage/Catalog.h"

namespace vela {
namespace server {
namespace operations {

std::string listTables(Database& database, const ServiceRequest& request) {
  access::checkPathNames(request, false);
  const std::string& owner = access::queryOwner(request);
  std::vector<std::string> names;
  database.read([&](Connection& connection) {
    access::authorize(connection, request.namespaceName, {&owner});
    names = catalog::tableNames(connection, request.namespaceName);
  });
  JsonWriter writer;
  writer.beginArray();
  for (const std::string& name : names) writer.string(name);
  return writer.endArray().take();
}

std::string createTable(Database& database, const ServiceRequest& request) {
  access::checkPathNames(request, true);
  const std::string& owner = access::queryOwner(request);
  database.write([&](WriteContext& write) {
    access::authorize(write.connection, request.namespaceName, {&owner});
    if (catalog::tableId(write.connection, request.namespaceName, request.tableName)) {
      throw ServiceError(ResultCode::TableExists, "table exists: " + quoted(request.tableName));
    }
    catalog::insertTable(write.connection, request.namespaceName, request.tableName);
  });
  return "null";
}

// Existence only: no owner is asked for and none is checked. A table of a
// namespace that does not exist does not exist either.
std::string existTable(Database& database, const ServiceRequest& request) {
  access::checkPathNames(request, true);
  bool exists = false;
  database.read([&](Connection& connection) {
    exists = catalog::tableId(connection, request.namespaceName, request.tableName).has_value();
  });
  return exists ? "true" : "false";
}

std::string deleteTable(Database& database, const ServiceRequest& request) {
  access::checkPathNames(request, true);
  const std::string& owner = access::queryOwner(request);
  database.write([&](WriteContext& write) {
    access::authorize(write.connection, request.namespaceName, {&owner});
    catalog::deleteTable(write.connection, access::requireTable(write.connection, request));
  });
  return "null";
}

}  // namespace operations
}  // namespace server
}  // namespace vela
