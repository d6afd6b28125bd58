#include "RowAccess.h"

#include <fstream>
#include <iostream>

#include "Text.h"
#include "TypedValue.h"

namespace velatable {
namespace {

namespace store = vela::HttpClient::TableStore;

// Reading back every row of a large refused batch would take long and tell no
// more than the first few.
constexpr size_t kRowsToProbe = 20;

}  // namespace

store::RowFactory genericRowFactory() {
  return [] { return std::static_pointer_cast<vela::ITableRow>(std::make_shared<GenericRow>()); };
}

std::vector<GenericRow> toGenericRows(const std::vector<std::shared_ptr<vela::ITableRow>>& rows) {
  std::vector<GenericRow> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(*std::static_pointer_cast<GenericRow>(row));
  return out;
}

std::vector<vela::ITableRow*> borrow(std::vector<GenericRow>& rows) {
  std::vector<vela::ITableRow*> pointers;
  pointers.reserve(rows.size());
  for (GenericRow& row : rows) pointers.push_back(&row);
  return pointers;
}

std::vector<GenericRow> readAllRows(const RowInput& input) {
  const bool fromStdin = input.file.empty() || input.file == "-";
  InputFormat format = fromStdin ? InputFormat::JsonLines : inputFormatOfPath(input.file);
  if (!input.format.empty()) format = parseInputFormat(input.format).value_or(format);

  std::ifstream file;
  if (!fromStdin) {
    file.open(input.file);
    if (!file) throw InputError("cannot open " + input.file);
  }
  std::istream& in = fromStdin ? std::cin : file;
  auto source = makeRowSource(in, format);
  std::vector<GenericRow> rows;
  while (auto row = source->next()) rows.push_back(std::move(*row));
  return rows;
}

std::optional<std::string> diagnoseRefusedRows(Session& session, const std::string& ns,
                                               const std::string& table,
                                               const std::vector<GenericRow>& rows, WriteKind kind) {
  if (auto missing = session.missingTable(ns, table)) return missing;
  for (size_t i = 0; i < rows.size() && i < kRowsToProbe; ++i) {
    const GenericRow& row = rows[i];
    const auto found = session.run([&] {
      return store::getRow(toUtf16(ns), toUtf16(table), row.getPartitionKey(), row.getRowKey(),
                           genericRowFactory());
    });
    if (session.lastRunFailed()) return std::nullopt;
    const std::string sent = row.etag();
    if (!found) {
      if (kind == WriteKind::Update) return "row " + rowPath(row) + " not found";
      continue;
    }
    const std::string current = toUtf8(found->getETag());
    if (kind == WriteKind::Add && sent != "*" && (sent.empty() || sent != current)) {
      return "row " + rowPath(row) + " already exists (--force overwrites it)";
    }
    if (kind == WriteKind::Update && sent != "*" && sent != current) {
      if (sent.empty()) return "row " + rowPath(row) + " has no entity tag (give \"etag\" or use --force)";
      return "row " + rowPath(row) + " has changed since it was read: entity tag " + sent +
             " is stale, the row now has " + current;
    }
  }
  return std::nullopt;
}

std::vector<GenericRow> scanPage(Session& session, const std::string& ns, const std::string& table,
                                 const ScanRequest& request, int32_t pageNumber, int32_t pageSize) {
  const auto filter = makeScanFilter(request, pageNumber, pageSize);
  const auto rows = session.run(
      [&] { return store::scanRows(toUtf16(ns), toUtf16(table), filter.get(), genericRowFactory()); });
  // An empty page is also what every failure gives.
  if (rows.empty()) {
    const std::string action = "scan " + tablePath(ns, table) + " partition " + request.partition;
    if (session.lastRunFailed()) session.fail(action);
    if (auto missing = session.missingTable(ns, table)) throw CommandError("cannot " + action + ": " + *missing);
  }
  return toGenericRows(rows);
}

std::string rowPath(const GenericRow& row) { return row.partition() + "/" + row.rowKey(); }

}  // namespace velatable
