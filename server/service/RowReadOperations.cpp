// getRow (the "rowkeys" lookup) and scanRows. Both answer {"rows":[…]} with
// answer row objects; a scan adds its paging. Neither builds an answer whose
// rows would pass limits::kAnswerBytes: the rows are measured as they are
// read, and the request is refused "too large" as soon as they would.
#include <algorithm>
#include <map>

#include "protocol/FilterEvaluation.h"
#include "protocol/Limits.h"
#include "protocol/RequestBodies.h"
#include "protocol/ServiceError.h"
#include "protocol/StoredFields.h"
#include "service/Access.h"
#include "service/Operations.h"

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

// Adds one more row's bytes to an answer's, refusing past the limit.
void countAnswerBytes(std::size_t& answerBytes, const RowRecord& row) {
  answerBytes += answerRowBytes(row) + 1;
  if (answerBytes > limits::kAnswerBytes) {
    throw tooLarge("the answer would hold more than " + std::to_string(limits::kAnswerBytes) +
                   " bytes of rows; ask for fewer rows at once");
  }
}

// The page: from where the page before ended when the page cache knows it
// for the table's present state, else past page × pageSize matching rows.
Page readPage(ReadTransaction& read, PageCache& pages, int64_t table, const std::string* partition,
              const ScanFilter& filter, int64_t page, int64_t pageSize) {
  const int64_t counter = read.changeCounter(table);
  ScanStart start;
  if (auto after = pages.find(PageCache::keyOf(table, partition, filter, pageSize, page), counter)) {
    start.after = std::move(after);
  } else {
    start.offset = page * pageSize;
  }
  Page result;
  std::size_t answerBytes = 0;
  read.scan({table, partition, filter, std::move(start), pageSize + 1}, [&](RowRecord&& row) {
    if (static_cast<int64_t>(result.rows.size()) == pageSize) {
      result.hasMore = true;
      return false;
    }
    countAnswerBytes(answerBytes, row);
    result.rows.push_back(std::move(row));
    return true;
  });
  if (result.hasMore) {
    const RowRecord& last = result.rows.back();
    pages.remember(PageCache::keyOf(table, partition, filter, pageSize, page + 1),
                   {last.partition, last.rowKey}, counter);
  }
  return result;
}

}  // namespace

// One row per requested key that exists, in the order of the keys; each
// distinct row is read once however often it is asked for.
std::string getRows(Storage& storage, const ServiceRequest& request, std::string_view body) {
  access::checkPathNames(request, true);
  const std::string* queryOwner = access::extraQueryOwner(request);
  const RowKeysRequest parsed = parseRowKeys(body);
  std::map<std::string_view, std::optional<RowRecord>> found;
  storage.read([&](ReadTransaction& read) {
    access::authorize(read, request.namespaceName, {&parsed.owner, queryOwner});
    const int64_t table = access::requireTable(read, request);
    std::size_t answerBytes = 0;
    for (const std::string& rowKey : parsed.rowKeys) {
      auto entry = found.find(rowKey);
      if (entry == found.end())
        entry = found.emplace(rowKey, read.find({table, parsed.partition, rowKey})).first;
      if (entry->second) countAnswerBytes(answerBytes, *entry->second);
    }
  });
  JsonWriter writer;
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
  const int64_t pageSize = effectivePageSize(parsed.pageSize);
  Page page;
  storage.read([&](ReadTransaction& read) {
    access::authorize(read, request.namespaceName, {&parsed.owner, queryOwner});
    page = readPage(read, pages, access::requireTable(read, request), &parsed.partition,
                    parsed.filter, parsed.page, pageSize);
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
