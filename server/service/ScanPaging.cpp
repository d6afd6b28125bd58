#include "service/ScanPaging.h"

#include <algorithm>
#include <vector>

#include "domain/StoredFields.h"
#include "protocol/Envelope.h"
#include "domain/JsonWriter.h"
#include "protocol/Limits.h"
#include "protocol/ServiceError.h"
#include "service/AnswerMeter.h"
#include "service/Access.h"

namespace vela {
namespace server {
namespace {

// A page's rows as the answer's JSON array, written as they are read: no
// row stays in memory once written.
struct Page {
  std::string rows;
  bool hasMore = false;
  // The last row's key, where the next page starts (when hasMore).
  ScanStart::Position last;
};

// The paging members and the envelope around a page's rows.
constexpr std::size_t kPageFrameBytes = 128 + kEnvelopeBytes;
// The room a read thread keeps for the next page's rows (a page of 1,000
// rows of 2 KiB; a larger room is given back).
constexpr std::size_t kKeptRowsRoom = std::size_t{2} << 20;

std::string& keptRowsText() {
  thread_local std::string text;
  return text;
}

// The result, not the size as sent, goes into the cache key, the offset and the answer, so 0 and
// the default spelled out share their remembered positions.
int64_t effectivePageSize(int64_t requested) {
  if (requested == 0) return limits::kDefaultPageSize;
  return std::min(requested, limits::kMaxPageSize);
}

// pageSize rows from start on, and whether more follow.
Page readRows(ReadTransaction& read, int64_t table, const PagedScan& scan, ScanStart start,
              int64_t pageSize) {
  Page result;
  JsonWriter rows(std::move(keptRowsText()));
  rows.beginArray();
  int64_t written = 0;
  std::size_t answerBytes = 0;
  read.scan({table, scan.partition, scan.filter, std::move(start), pageSize + 1},
            [&](RowRecord&& row) {
              if (written == pageSize) {
                result.hasMore = true;
                return false;
              }
              // The row is measured as it is written (its growth of the
              // text, with its comma; the first row counts one too), and
              // measured before only when it might pass the limit: its keys
              // and tag are then not read twice for their escapes.
              if (answerBytes + answerRowBytesAtMost(row) + 1 > limits::kAnswerBytes) {
                std::size_t exact = answerBytes;
                countAnswerBytes(exact, row);  // throws past the limit
              }
              const std::size_t before = rows.text().size();
              writeAnswerRow(rows, row);
              countAnswerBytes(answerBytes, rows.text().size() - before + (written == 0 ? 1 : 0));
              ++written;
              result.last.partition.assign(row.partition);
              result.last.rowKey.assign(row.rowKey);
              return true;
            });
  result.rows = rows.endArray().take();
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
    pages.remember(PageCache::keyOf(table, scan.partition, scan.filter, pageSize, scan.page + 1),
                   result.last, counter);
  }
  return result;
}

}  // namespace

void countAnswerBytes(std::size_t& answerBytes, const RowRecord& row) {
  countAnswerBytes(answerBytes, answerRowBytes(row) + 1);
}

void countAnswerBytes(std::size_t& answerBytes, std::size_t rowBytes) {
  answerBytes += rowBytes;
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
  // The envelope is written here, around the page, so that the page's rows
  // are copied once into the answer and never moved again to make room for
  // its head.
  JsonWriter writer;
  writer.reserve(page.rows.size() + kPageFrameBytes);
  writer.beginObject().key("code").integer(static_cast<int>(ResultCode::Ok)).key("data");
  writer.beginObject();
  writer.key("hasMore").boolean(page.hasMore);
  if (scan.answersNext && page.hasMore) {
    writer.key("next").beginObject().key("partition").string(page.last.partition);
    writer.key("rowKey").string(page.last.rowKey).endObject();
  }
  writer.key("page").integer(scan.page);
  writer.key("pageSize").integer(pageSize);
  writer.key("rows").raw(page.rows);
  std::string answer = writer.endObject().endObject().take();
  if (page.rows.capacity() <= kKeptRowsRoom) keptRowsText() = std::move(page.rows);
  return answer;
}

}  // namespace server
}  // namespace vela
