#include "service/ScanPaging.h"

#include <algorithm>
#include <vector>

#include "domain/JsonWriter.h"
#include "protocol/Limits.h"
#include "protocol/ServiceError.h"
#include "domain/StoredFields.h"
#include "service/Access.h"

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

// pageSize rows from start on, and whether more follow.
Page readRows(ReadTransaction& read, int64_t table, const PagedScan& scan, ScanStart start,
              int64_t pageSize) {
  Page result;
  std::size_t answerBytes = 0;
  read.scan({table, scan.partition, scan.filter, std::move(start), pageSize + 1},
            [&](RowRecord&& row) {
              if (static_cast<int64_t>(result.rows.size()) == pageSize) {
                result.hasMore = true;
                return false;
              }
              countAnswerBytes(answerBytes, row);
              result.rows.push_back(std::move(row));
              return true;
            });
  return result;
}

// The page: after the caller's key (an index seek); else from where the
// page before ended when the page cache knows it for the table's present
// state, else past page × pageSize matching rows.
Page readPage(ReadTransaction& read, PageCache& pages, int64_t table, const PagedScan& scan,
              int64_t pageSize) {
  if (scan.after) return readRows(read, table, scan, ScanStart{*scan.after, 0}, pageSize);
  const int64_t counter = read.changeCounter(table);
  ScanStart start;
  if (auto after = pages.find(
          PageCache::keyOf(table, scan.partition, scan.filter, pageSize, scan.page), counter)) {
    start.after = std::move(after);
  } else {
    start.offset = scan.page * pageSize;
  }
  Page result = readRows(read, table, scan, std::move(start), pageSize);
  if (result.hasMore) {
    const RowRecord& last = result.rows.back();
    pages.remember(PageCache::keyOf(table, scan.partition, scan.filter, pageSize, scan.page + 1),
                   {last.partition, last.rowKey}, counter);
  }
  return result;
}

}  // namespace

void countAnswerBytes(std::size_t& answerBytes, const RowRecord& row) {
  answerBytes += answerRowBytes(row) + 1;
  if (answerBytes > limits::kAnswerBytes) {
    throw tooLarge("the answer would hold more than " + std::to_string(limits::kAnswerBytes) +
                   " bytes of rows; ask for fewer rows at once");
  }
}

std::string answerScan(Storage& storage, PageCache& pages, const ServiceRequest& request,
                       const PagedScan& scan) {
  const int64_t pageSize = effectivePageSize(scan.pageSize);
  Page page;
  storage.read([&](ReadTransaction& read) {
    access::authorize(read, request, {&scan.owner, scan.queryOwner});
    page = readPage(read, pages, access::requireTable(read, request), scan, pageSize);
  });
  JsonWriter writer;
  writer.beginObject();
  writer.key("hasMore").boolean(page.hasMore);
  if (scan.answersNext && page.hasMore) {
    const RowRecord& last = page.rows.back();
    writer.key("next").beginObject().key("partition").string(last.partition);
    writer.key("rowKey").string(last.rowKey).endObject();
  }
  writer.key("page").integer(scan.page);
  writer.key("pageSize").integer(pageSize);
  writer.key("rows").beginArray();
  for (const RowRecord& row : page.rows) writeAnswerRow(writer, row);
  return writer.endArray().endObject().take();
}

}  // namespace server
}  // namespace vela
