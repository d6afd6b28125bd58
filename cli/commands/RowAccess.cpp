#include "RowAccess.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "EmptyScanHint.h"
#include "ReplacedFile.h"
#include "RowSource.h"
#include "RowText.h"
#include "vela/PageLimits.h"

namespace velatable {

std::vector<vela::DynamicRow> readAllRows(const RowInput& input) {
  const bool fromStdin = input.file.empty() || input.file == "-";
  SourceOptions options;
  const std::optional<DataFormat> given =
      input.format.empty() ? std::nullopt : dataFormatNamed(input.format);
  options.format = fromStdin ? given.value_or(DataFormat::JsonLines)
                             : resolveDataFormat(input.file, given, "--format");
  std::ifstream file;
  if (!fromStdin) {
    file.open(input.file, std::ios::binary);
    if (!file) throw InputError(fileProblem("open", input.file));
  }
  auto source = makeRowSource(fromStdin ? std::cin : file, options);
  // The whole input is read before the caller gets a row, so an unreadable line throws before
  // anything is written.
  std::vector<vela::DynamicRow> rows;
  while (auto row = source->next()) rows.push_back(std::move(row->row));
  return rows;
}

vela::Status sendRows(const Session& session, const Target& table,
                      const std::vector<vela::DynamicRow>& rows, WriteKind kind,
                      std::optional<int32_t> schemaVersion) {
  const std::vector<vela::Record> records = toRecords(rows);
  if (kind == WriteKind::Add)
    return session.client().addRows(table.ns, *table.table, records, schemaVersion);
  // An update carries no schema version; one passed with this kind is dropped.
  return session.client().updateRows(table.ns, *table.table, records);
}

namespace {

RowPage scanPage(Session& session, const Target& table, const vela::Scan& scan,
                 const ScanRequest& request) {
  vela::RowPage page =
      session.expect("scan " + scanTarget(table.text(), request),
                     session.client().scanPage(table.ns, *table.table, scan));
  RowPage result{fromRecords(page.rows), page.hasMore, std::move(page.next)};
  if (result.hasMore && !result.next && !page.rows.empty())
    result.next = vela::RowPosition{page.rows.back().partition, page.rows.back().rowKey};
  return result;
}

}  // namespace

void writeRows(Session& session, const Target& table, const std::vector<vela::DynamicRow>& rows,
               WriteKind kind, std::optional<int32_t> schemaVersion) {
  const std::string action =
      (kind == WriteKind::Add ? "put rows into " : "update rows in ") + table.text();
  // If the limit were 100, 250 rows would go out as 1 to 100, 101 to 200 and 201 to 250. A refused
  // request throws and ends the loop, so later rows are not sent.
  for (size_t first = 0; first < rows.size(); first += vela::limits::kMaxBatchRows) {
    const size_t end =
        std::min(rows.size(), first + static_cast<size_t>(vela::limits::kMaxBatchRows));
    const std::vector<vela::DynamicRow> batch(rows.begin() + first, rows.begin() + end);
    std::string what = action;
    // The range is named only when the rows need more than one request.
    if (rows.size() > batch.size()) {
      what += " (rows " + std::to_string(first + 1) + " to " + std::to_string(end) +
              (first > 0 ? "; the rows before them are written)" : ")");
    }
    session.expect(what, sendRows(session, table, batch, kind, schemaVersion), Access::Write);
  }
}

RowPage scanPage(Session& session, const Target& table, const ScanRequest& request,
                 int32_t pageNumber, int32_t pageSize) {
  return scanPage(session, table, toScan(request, pageNumber, pageSize), request);
}

RowPage scanPageAfter(Session& session, const Target& table, const ScanRequest& request,
                      const std::optional<vela::RowPosition>& after, int32_t pageSize) {
  vela::Scan scan = toScan(request, vela::limits::kFirstPage, pageSize);
  scan.after = after;
  return scanPage(session, table, scan, request);
}

size_t writeEveryPage(Session& session, const Target& table, const ScanRequest& request,
                      int32_t pageSize, RowWriter& writer) {
  const size_t count = readAllPages(
      pageSize,
      [&](const std::optional<vela::RowPosition>& after, int32_t size) {
        return scanPageAfter(session, table, request, after, size);
      },
      [&](const vela::DynamicRow& row) { writer.write(row); });
  writer.finish();
  return count;
}

void noteWhyNoRowPassed(const Session& session, const Target& table, const ScanRequest& request) {
  if (request.conditions.empty()) return;
  constexpr int32_t kSampleRows = 200;
  // Keeps the rest of the request and drops only the conditions, so the sample comes from the same
  // place the scan looked.
  ScanRequest unfiltered = request;
  unfiltered.conditions.clear();
  const vela::Result<vela::RowPage> sample = session.client().scanPage(
      table.ns, *table.table, toScan(unfiltered, vela::limits::kFirstPage, kSampleRows));
  if (!sample) return;
  if (const auto hint = emptyScanHint(request.conditions, request.any, fromRecords(sample->rows)))
    session.note("velatable: no row passes the --where: " + *hint);
}

std::string rowPath(const vela::DynamicRow& row) { return partitionOf(row) + "/" + rowKeyOf(row); }

}  // namespace velatable
