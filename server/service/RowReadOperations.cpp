// getRow (the "rowkeys" lookup) and scanRows. Both answer {"rows":[…]} with
// answer row objects; a scan adds its paging.
#include <algorithm>

#include "protocol/FilterEvaluation.h"
#include "protocol/Limits.h"
#include "protocol/RequestBodies.h"
#include "protocol/StoredFields.h"
#include "service/Access.h"
#include "service/Operations.h"
#include "storage/RowStore.h"

namespace vela {
namespace server {
namespace operations {
namespace {

struct Page {
  std::vector<RowRecord> rows;
  bool hasMore = false;
};

int64_t effectivePageSize(int64_t requested) {
  if (requested == 0) return limits::kDefaultPageSize;
  return std::min(requested, limits::kMaxPageSize);
}

// The rows of the page, in row-key order. Without field filters SQL skips
// the rows of the pages before; with them, every row up to the page's end is
// read and tested.
Page readPage(Connection& connection, int64_t table, const ScanRowsRequest& scan,
              int64_t pageSize) {
  Page page;
  const int64_t skip = scan.page * pageSize;
  int64_t passed = 0;
  const bool filtered = !scan.filter.filters.empty();
  rowstore::visitPartition(
      connection, table, scan.partition, filtered ? 0 : skip, [&](RowRecord&& row) {
        if (filtered && !passes(scan.filter, decodeStoredFields(row.fieldsJson))) return true;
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

// One row per requested key that exists, in the order of the keys.
std::string getRows(Database& database, const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  const std::string* queryOwner = access::extraQueryOwner(request);
  const RowKeysRequest parsed = parseRowKeys(body);
  std::vector<RowRecord> rows;
  database.read([&](Connection& connection) {
    access::authorize(connection, request.namespaceName, {&parsed.owner, queryOwner});
    const int64_t table = access::requireTable(connection, request);
    for (const std::string& rowKey : parsed.rowKeys) {
      if (std::optional<RowRecord> row =
              rowstore::find(connection, {table, parsed.partition, rowKey})) {
        rows.push_back(std::move(*row));
      }
    }
  });
  JsonWriter writer;
  writer.beginObject().key("rows").beginArray();
  for (const RowRecord& row : rows) writeAnswerRow(writer, row);
  return writer.endArray().endObject().take();
}

std::string scanRows(Database& database, const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  const std::string* queryOwner = access::extraQueryOwner(request);
  const ScanRowsRequest parsed = parseScanRows(body);
  const int64_t pageSize = effectivePageSize(parsed.pageSize);
  Page page;
  database.read([&](Connection& connection) {
    access::authorize(connection, request.namespaceName, {&parsed.owner, queryOwner});
    page = readPage(connection, access::requireTable(connection, request), parsed, pageSize);
  });
  JsonWriter writer;
  writer.beginObject();
  writer.key("hasMore").boolean(page.hasMore);
  writer.key("page").integer(parsed.page);
  writer.key("pageSize").integer(pageSize);
  writer.key("rows").beginArray();
  for (const RowRecord& row : page.rows) writeAnswerRow(writer, row);
  return writer.endArray().endObject().take();
}

}  // namespace operations
}  // namespace server
}  // namespace vela
