#include <fstream>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "Pager.h"
#include "RowAccess.h"

namespace velatable {
namespace {

struct ExportOptions {
  std::string ns;
  std::string table;
  std::string partition;
  std::string file;
  int32_t pageSize = kMaxPageSize;
};

int exportRows(Session& session, const ExportOptions& options) {
  // JSON lines unless asked otherwise: the form that import reads back.
  OutputFormat fallback = OutputFormat::JsonLines;
  if (!options.file.empty() && inputFormatOfPath(options.file) == InputFormat::Csv) fallback = OutputFormat::Csv;
  const OutputFormat format = session.outputOr(fallback);

  std::ofstream file;
  if (!options.file.empty()) {
    file.open(options.file, std::ios::trunc);
    if (!file) throw InputError("cannot write " + options.file);
  }
  std::ostream& out = options.file.empty() ? std::cout : file;

  const ScanRequest request{options.partition, {}, false};
  auto writer = makeRowWriter(out, format);
  const size_t count = readAllPages(
      kFirstPage, options.pageSize,
      [&](int32_t page, int32_t size) { return scanPage(session, options.ns, options.table, request, page, size); },
      [&](const GenericRow& row) { writer->write(row); });
  writer->finish();
  if (!options.file.empty()) {
    file.close();
    if (!file) throw InputError("cannot write " + options.file);
    std::cerr << "exported " << count << (count == 1 ? " row" : " rows") << " to " << options.file << "\n";
  }
  return 0;
}

}  // namespace

void addExportCommand(CLI::App& app, Invocation& invocation) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command =
      app.add_subcommand("export", "Write every row of a partition, page by page, as JSON lines");
  command->add_option("NS", options->ns, "Namespace name")->required();
  command->add_option("TABLE", options->table, "Table name")->required();
  command->add_option("PARTITION", options->partition, "Partition key")->required();
  command->add_option("--file,-f", options->file, "Write to this file instead of standard output");
  command->add_option("--page-size", options->pageSize, "Rows per request")
      ->check(CLI::Range(1, kMaxPageSize))
      ->capture_default_str();
  command->footer(
      "The format is JSON lines, CSV for a --file ending in .csv, or what --output says.");
  command->callback([&invocation, options] {
    invocation.command = [options](Session& session) { return exportRows(session, *options); };
  });
}

}  // namespace velatable
