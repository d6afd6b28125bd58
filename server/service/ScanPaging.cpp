#include "service/ScanPaging.h"

#include <algorithm>
#include <vector>

#include "protocol/FilterEvaluation.h"
#include "protocol/JsonWriter.h"
#include "protocol/Limits.h"
#include "protocol/StoredFields.h"
#include "service/Access.h"
#include "storage/ToolQueries.h"

namespace vela {
namespace server {
namespace {

struct Page {
  std::vector<RowRecord> rows;
  bool hasMore = false;
};

int64_t effectivePageSize(int64_t requested) {
  if (requested == 0) return limits::kDefaultPageSize;
  return std::min(requested, limits::kMaxPageSize);
}

// Without field filters SQL skips the rows of the pages before; with them,
// every row up to the page's end is read and tested.
Page readPage(Connection& connection, int64_t table, const ScanQuery& scan, int64_t pageSize) {
  Page page;
  const int64_t skip = scan.page * pageSize;
  int64_t passed = 0;
  const bool filtered = !scan.filter.filters.empty();
  toolqueries::visitRows(connection, table, scan.partition, filtered ? 0 : skip,
                         [&](RowRecord&& row) {
                           if (filtered && !passes(scan.filter, decodeStoredFields(row.fieldsJson)))
                             return true;
                           if (filtered && passed++ < skip) return true;
                           if (static_cast<int64_t>(page.rows.size()) == pageSize) {
                             page.hasMore = true;
                             return false;
                           }
                           page.rows.push_back(std::move(row));
                           return true;
                         });
  return page;
}

}  // namespace

std::string answerScan(Database& database, const ServiceRequest& request, const ScanQuery& scan) {
  const int64_t pageSize = effectivePageSize(scan.pageSize);
  Page page;
  database.read([&](Connection& connection) {
    access::authorize(connection, request.namespaceName, {&scan.owner, scan.queryOwner});
    page = readPage(connection, access::requireTable(connection, request), scan, pageSize);
  });
  JsonWriter writer;
  writer.beginObject();
  writer.key("hasMore").boolean(page.hasMore);
  writer.key("page").integer(scan.page);
  writer.key("pageSize").integer(pageSize);
  writer.key("rows").beginArray();
  for (const RowRecord& row : page.rows) writeAnswerRow(writer, row);
  return writer.endArray().endObject().take();
}

}  // namespace server
}  // namespace vela
