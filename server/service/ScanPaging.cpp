#include "service/ScanPaging.h"

#include <algorithm>
#include <vector>

#include "protocol/Envelope.h"
#include "protocol/JsonWriter.h"
#include "protocol/Limits.h"
#include "protocol/ServiceError.h"
#include "protocol/StoredFields.h"
#include "service/AnswerMeter.h"
#include "service/Access.h"

namespace vela {
namespace server {
namespace {

struct Page {
  std::vector<RowRecord> rows;
  bool hasMore = false;
  std::size_t answerBytes = 0;  // of the rows, as the answer writes them
};

// The paging members and the envelope around a page's rows.
constexpr std::size_t kPageFrameBytes = 128 + kEnvelopeBytes;

int64_t effectivePageSize(int64_t requested) {
  if (requested == 0) return limits::kDefaultPageSize;
  return std::min(requested, limits::kMaxPageSize);
}

// The page: from where the page before ended when the page cache knows it
// for the table's present state, else past page × pageSize matching rows.
Page readPage(ReadTransaction& read, PageCache& pages, int64_t table, const PagedScan& scan,
              int64_t pageSize) {
  const int64_t counter = read.changeCounter(table);
  ScanStart start;
  if (auto after = pages.find(
          PageCache::keyOf(table, scan.partition, scan.filter, pageSize, scan.page), counter)) {
    start.after = std::move(after);
  } else {
    start.offset = scan.page * pageSize;
  }
  Page result;
  result.rows.reserve(static_cast<std::size_t>(pageSize));
  std::size_t& answerBytes = result.answerBytes;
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
  meterAnswer(answerBytes);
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
  writer.reserve(page.answerBytes + kPageFrameBytes);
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
