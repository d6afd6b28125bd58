#include "service/ToolOperations.h"

#include <vector>

#include "protocol/JsonWriter.h"
#include "protocol/RequestBodies.h"
#include "service/Access.h"
#include "service/ScanPaging.h"

namespace vela {
namespace server {
namespace operations {

// An owner sees only the namespaces it owns, so there is nothing to refuse
// beyond a missing or malformed owner.
std::string listOwnedNamespaces(Storage& storage, const ServiceRequest& request) {
  const std::string& owner = access::queryOwner(request);
  std::vector<std::string> names;
  storage.read([&](ReadTransaction& read) { names = read.namespacesOf(owner); });
  JsonWriter writer;
  writer.beginObject().key("namespaces").beginArray();
  for (const std::string& name : names) writer.string(name);
  return writer.endArray().endObject().take();
}

std::string listPartitions(Storage& storage, const ServiceRequest& request) {
  access::checkPathNames(request, true);
  const std::string& owner = access::queryOwner(request);
  std::vector<PartitionRows> sizes;
  storage.read([&](ReadTransaction& read) {
    access::authorize(read, request, {&owner});
    sizes = read.partitions(access::requireTable(read, request));
  });
  JsonWriter writer;
  writer.beginObject().key("partitions").beginArray();
  for (const PartitionRows& size : sizes) {
    writer.beginObject().key("partition").string(size.partition);
    writer.key("rows").integer(size.rows).endObject();
  }
  return writer.endArray().endObject().take();
}

std::string countRows(Storage& storage, const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  const std::string* queryOwner = access::extraQueryOwner(request);
  const ToolRowsRequest parsed = parseToolCount(body);
  int64_t rows = 0;
  storage.read([&](ReadTransaction& read) {
    access::authorize(read, request, {&parsed.owner, queryOwner});
    rows = read.countRows(access::requireTable(read, request),
                          parsed.partition ? &*parsed.partition : nullptr, parsed.filter);
  });
  JsonWriter writer;
  return writer.beginObject().key("rows").integer(rows).endObject().take();
}

std::string scanTable(Storage& storage, PageCache& pages, const ServiceRequest& request,
                      std::string_view body) {
  access::checkPathNames(request, true);
  const std::string* queryOwner = access::extraQueryOwner(request);
  const ToolRowsRequest parsed = parseToolScan(body);
  return answerScan(storage, pages, request,
                    {parsed.owner, queryOwner, parsed.partition ? &*parsed.partition : nullptr,
                     parsed.filter, parsed.page, parsed.pageSize});
}

}  // namespace operations
}  // namespace server
}  // namespace vela
