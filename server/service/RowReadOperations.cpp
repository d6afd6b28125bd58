// getRow (the "rowkeys" lookup) and scanRows. Both answer {"rows":[…]} with
// answer row objects; a scan adds its paging.
#include "protocol/RequestBodies.h"
#include "protocol/StoredFields.h"
#include "service/Access.h"
#include "service/Operations.h"
#include "service/ScanPaging.h"
#include "storage/RowStore.h"

namespace vela {
namespace server {
namespace operations {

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
  const std::optional<std::string> partition = parsed.partition;
  return answerScan(
      database, request,
      {parsed.owner, queryOwner, partition, parsed.filter, parsed.page, parsed.pageSize});
}

}  // namespace operations
}  // namespace server
}  // namespace vela
