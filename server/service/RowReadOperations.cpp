// getRow (the "rowkeys" lookup) and scanRows. Both answer {"rows":[…]} with
// answer row objects; a scan adds its paging. Neither builds an answer whose
// rows would pass limits::kAnswerBytes: the rows are measured as they are
// read, and the request is refused "too large" as soon as they would.
#include <map>

#include "domain/JsonWriter.h"
#include "protocol/Envelope.h"
#include "protocol/RequestBodies.h"
#include "domain/StoredFields.h"
#include "service/Access.h"
#include "service/Operations.h"
#include "service/ScanPaging.h"

namespace vela {
namespace server {
namespace operations {

// One row per requested key that exists, in the order of the keys; each
// distinct row is read once however often it is asked for.
std::string getRows(Storage& storage, const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  const std::string* queryOwner = access::extraQueryOwner(request);
  const RowKeysRequest parsed = parseRowKeys(body);
  std::map<std::string_view, std::optional<RowRecord>> found;
  std::size_t answerBytes = 0;
  storage.read([&](ReadTransaction& read) {
    const int64_t table = access::authorizedTable(read, request, {&parsed.owner, queryOwner});
    answerBytes = 0;
    for (const std::string& rowKey : parsed.rowKeys) {
      auto entry = found.find(rowKey);
      if (entry == found.end())
        entry = found.emplace(rowKey, read.find({table, parsed.partition, rowKey})).first;
      if (entry->second) countAnswerBytes(answerBytes, *entry->second);
    }
  });
  JsonWriter writer;
  writer.reserve(answerBytes + 64 + kEnvelopeBytes);
  writer.beginObject().key("rows").beginArray();
  for (const std::string& rowKey : parsed.rowKeys) {
    if (const std::optional<RowRecord>& row = found.at(rowKey)) writeAnswerRow(writer, *row);
  }
  return writer.endArray().endObject().take();
}

std::string scanRows(Storage& storage, PageCache& pages, const ServiceRequest& request,
                     std::string_view body) {
  access::checkPathNames(request, true);
  const std::string* queryOwner = access::extraQueryOwner(request);
  const ScanRowsRequest parsed = parseScanRows(body);
  return answerScan(storage, pages, request,
                    {parsed.owner, queryOwner, &parsed.partition, parsed.filter, parsed.page,
                     parsed.pageSize});
}

}  // namespace operations
}  // namespace server
}  // namespace vela
