#include "service/ToolOperations.h"

#include <vector>

#include "protocol/FilterEvaluation.h"
#include "protocol/JsonWriter.h"
#include "protocol/RequestBodies.h"
#include "protocol/StoredFields.h"
#include "service/Access.h"
#include "service/ScanPaging.h"
#include "storage/ToolQueries.h"

namespace vela {
namespace server {
namespace operations {
namespace {

int64_t countPassing(Connection& connection, int64_t table, const ToolRowsRequest& count) {
  if (count.filter.filters.empty())
    return toolqueries::rowCount(connection, table, count.partition);
  int64_t rows = 0;
  toolqueries::visitRows(connection, table, count.partition, 0, [&](RowRecord&& row) {
    if (passes(count.filter, decodeStoredFields(row.fieldsJson))) ++rows;
    return true;
  });
  return rows;
}

}  // namespace

// An owner sees only the namespaces it owns, so there is nothing to refuse
// beyond a missing or malformed owner.
std::string listOwnedNamespaces(Database& database, const ServiceRequest& request) {
  const std::string& owner = access::queryOwner(request);
  std::vector<std::string> names;
  database.read(
      [&](Connection& connection) { names = toolqueries::ownedNamespaces(connection, owner); });
  JsonWriter writer;
  writer.beginObject().key("namespaces").beginArray();
  for (const std::string& name : names) writer.string(name);
  return writer.endArray().endObject().take();
}

std::string listPartitions(Database& database, const ServiceRequest& request) {
  access::checkPathNames(request, true);
  const std::string& owner = access::queryOwner(request);
  std::vector<std::pair<std::string, int64_t>> sizes;
  database.read([&](Connection& connection) {
    access::authorize(connection, request.namespaceName, {&owner});
    sizes = toolqueries::partitionSizes(connection, access::requireTable(connection, request));
  });
  JsonWriter writer;
  writer.beginObject().key("partitions").beginArray();
  for (const auto& [partition, rows] : sizes)
    writer.beginObject().key("partition").string(partition).key("rows").integer(rows).endObject();
  return writer.endArray().endObject().take();
}

std::string countRows(Database& database, const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  const std::string* queryOwner = access::extraQueryOwner(request);
  const ToolRowsRequest parsed = parseToolCount(body);
  int64_t rows = 0;
  database.read([&](Connection& connection) {
    access::authorize(connection, request.namespaceName, {&parsed.owner, queryOwner});
    rows = countPassing(connection, access::requireTable(connection, request), parsed);
  });
  JsonWriter writer;
  return writer.beginObject().key("rows").integer(rows).endObject().take();
}

std::string scanTable(Database& database, const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  const std::string* queryOwner = access::extraQueryOwner(request);
  const ToolRowsRequest parsed = parseToolScan(body);
  return answerScan(
      database, request,
      {parsed.owner, queryOwner, parsed.partition, parsed.filter, parsed.page, parsed.pageSize});
}

}  // namespace operations
}  // namespace server
}  // namespace vela
