#include "service/ToolOperations.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "domain/JsonWriter.h"
#include "protocol/Limits.h"
#include "protocol/RequestBodies.h"
#include "service/Access.h"
#include "service/PartitionPageQuery.h"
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

// The old form (no page asked for) answers every partition, as it always
// did; a page, or the largest partitions, says whether more follow.
std::string listPartitions(Storage& storage, const ServiceRequest& request) {
  access::checkPathNames(request, true);
  const std::string& owner = access::queryOwner(request);
  const std::optional<PartitionPageRequest> page = parsePartitionPage(request.query);
  std::vector<PartitionRows> sizes;
  storage.read([&](ReadTransaction& read) {
    access::authorize(read, request, {&owner});
    const int64_t table = access::requireTable(read, request);
    if (!page) {
      sizes = read.partitions({table, std::nullopt, "", INT64_MAX});
    } else if (page->largest) {
      sizes = read.largestPartitions(table, page->limit + 1);
    } else {
      sizes = read.partitions({table, page->after, page->prefix, page->limit + 1});
    }
  });
  const bool more = page && static_cast<int64_t>(sizes.size()) > page->limit;
  if (more) sizes.pop_back();
  JsonWriter writer;
  writer.beginObject().key("partitions").beginArray();
  for (const PartitionRows& size : sizes) {
    writer.beginObject().key("partition").string(size.partition);
    writer.key("rows").integer(size.rows).endObject();
  }
  writer.endArray();
  if (page) writer.key("more").boolean(more);
  return writer.endObject().take();
}

// A filtered count that stops at its budget says so: "atLeast" (only then,
// so whole counts answer as they always did).
std::string countRows(Storage& storage, const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  const std::string* queryOwner = access::extraQueryOwner(request);
  const ToolRowsRequest parsed = parseToolCount(body);
  RowCount count{0, true};
  storage.read([&](ReadTransaction& read) {
    access::authorize(read, request, {&parsed.owner, queryOwner});
    count = read.countRows(access::requireTable(read, request),
                           parsed.partition ? &*parsed.partition : nullptr, parsed.filter,
                           limits::kCountScanRows);
  });
  JsonWriter writer;
  writer.beginObject().key("rows").integer(count.rows);
  if (!count.complete) writer.key("atLeast").boolean(true);
  return writer.endObject().take();
}

std::string scanTable(Storage& storage, PageCache& pages, const ServiceRequest& request,
                      std::string_view body) {
  access::checkPathNames(request, true);
  const std::string* queryOwner = access::extraQueryOwner(request);
  const ToolRowsRequest parsed = parseToolScan(body);
  std::optional<ScanStart::Position> after;
  if (parsed.after) after = ScanStart::Position{parsed.after->first, parsed.after->second};
  PagedScan scan{parsed.owner,  queryOwner,      parsed.partition ? &*parsed.partition : nullptr,
                 parsed.filter, parsed.page,     parsed.pageSize};
  scan.after = after ? &*after : nullptr;
  scan.answersNext = true;
  return answerScan(storage, pages, request, scan);
}

}  // namespace operations
}  // namespace server
}  // namespace vela
