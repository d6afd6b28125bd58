#include "RowAccess.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "RowSource.h"
#include "RowText.h"
#include "ServiceLimits.h"
#include "Wire.h"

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
    if (!file) throw InputError("cannot open " + input.file);
  }
  auto source = makeRowSource(fromStdin ? std::cin : file, options);
  std::vector<vela::DynamicRow> rows;
  while (auto row = source->next()) rows.push_back(std::move(row->row));
  return rows;
}

vela::pipeline::Members writeBody(const std::vector<vela::DynamicRow>& rows, WriteKind kind,
                                  std::optional<int32_t> schemaVersion) {
  vela::pipeline::Members body;
  body.emplace_back(kind == WriteKind::Add ? "rows" : "condition", rowArray(rows));
  if (schemaVersion) body.emplace_back("schemaVersion", web::json::value::number(*schemaVersion));
  return body;
}

void writeRows(Session& session, const Target& table, const std::vector<vela::DynamicRow>& rows,
               WriteKind kind, std::optional<int32_t> schemaVersion) {
  const ToolOperation& op = kind == WriteKind::Add ? operations::addRows : operations::updateRows;
  const std::string action =
      (kind == WriteKind::Add ? "put rows into " : "update rows in ") + table.text();
  for (size_t first = 0; first < rows.size(); first += kMaxBatchRows) {
    const size_t end = std::min(rows.size(), first + static_cast<size_t>(kMaxBatchRows));
    const std::vector<vela::DynamicRow> batch(rows.begin() + first, rows.begin() + end);
    std::string what = action;
    if (rows.size() > batch.size()) {
      what += " (rows " + std::to_string(first + 1) + " to " + std::to_string(end) +
              (first > 0 ? "; the rows before them are written)" : ")");
    }
    session.call(what, op, table, writeBody(batch, kind, schemaVersion), decodeNothing);
  }
}

RowPage scanPage(Session& session, const Target& table, const ScanRequest& request,
                 int32_t pageNumber, int32_t pageSize) {
  vela::pipeline::Members body;
  body.emplace_back("filterConditionList", filterObject(request));
  body.emplace_back("page", web::json::value::number(pageNumber));
  body.emplace_back("pageSize", web::json::value::number(pageSize));
  if (request.partition)
    body.emplace_back("partition", web::json::value::string(*request.partition));
  const ToolOperation& op = request.partition ? operations::scanRows : operations::scanTable;
  return session.call("scan " + scanTarget(table.text(), request), op, table, std::move(body),
                      decodeRowPage);
}

std::string rowPath(const vela::DynamicRow& row) { return partitionOf(row) + "/" + rowKeyOf(row); }

}  // namespace velatable
