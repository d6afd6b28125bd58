#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "Importer.h"
#include "RowAccess.h"
#include "ServiceLimits.h"
#include "Text.h"

namespace velatable {
namespace {

namespace store = vela::HttpClient::TableStore;

struct ImportOptions {
  std::string ns;
  std::string table;
  std::string file;
  std::string format;
  size_t batchSize = 500;
  bool force = false;
  bool quiet = false;
};

int import(Session& session, const ImportOptions& options) {
  const InputFormat format = options.format.empty() ? inputFormatOfPath(options.file)
                                                    : *parseInputFormat(options.format);
  std::ifstream in(options.file);
  if (!in) throw InputError("cannot open " + options.file);
  // One quick pass to count the rows, so that the progress can show an ETA.
  const size_t total = countDataLines(in, format);
  in.clear();
  in.seekg(0);

  const std::string target = tablePath(options.ns, options.table);
  const auto progress = options.quiet ? makeSilentProgress() : makeProgressReporter(stderr, total);
  auto source = makeRowSource(in, format);
  const auto writeBatch = [&](std::vector<GenericRow>& batch, size_t firstRow) {
    const bool ok =
        session.run([&] { return store::addRows(toUtf16(options.ns), toUtf16(options.table), borrow(batch)); });
    if (ok) return;
    session.fail("import rows " + std::to_string(firstRow + 1) + " to " +
                     std::to_string(firstRow + batch.size()) + " into " + target +
                     (firstRow > 0 ? " (the rows before them are imported)" : ""),
                 [&] { return diagnoseRefusedRows(session, options.ns, options.table, batch, WriteKind::Add); });
  };
  const auto start = std::chrono::steady_clock::now();
  const size_t imported = importRows(*source, options.batchSize, options.force, writeBatch, *progress);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (session.output() == OutputFormat::Table) {
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
    std::cout << "imported " << imported << (imported == 1 ? " row" : " rows") << " into " << target << " in "
              << elapsed << " s\n";
  }
  return 0;
}

}  // namespace

void addImportCommand(CLI::App& app, Invocation& invocation) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command = app.add_subcommand("import", "Load rows from a JSON lines or CSV file, in batches");
  command->add_option("NS", options->ns, "Namespace name")->required();
  command->add_option("TABLE", options->table, "Table name")->required();
  command->add_option("FILE", options->file, "JSON lines, or CSV with a header row")
      ->required()
      ->check(CLI::ExistingFile);
  command->add_option("--format", options->format, "jsonl or csv (default: by the file's extension)")
      ->check(CLI::IsMember({"jsonl", "csv"}));
  command->add_option("--batch-size,-b", options->batchSize, "Rows per request")
      ->check(CLI::Range(1, kMaxBatchRows))
      ->capture_default_str();
  command->add_flag("--force", options->force, "Replace rows that exist (entity tag \"*\")");
  command->add_flag("--quiet,-q", options->quiet, "No progress output");
  command->footer(
      "CSV: the header names the columns; partition and rowKey are required, etag is\n"
      "optional. A cell reads as a long, double or bool when it looks like one, and\n"
      "as a string otherwise; a quoted cell is always a string.\n"
      "Progress goes to standard error: a bar on a terminal, plain lines otherwise.");
  command->callback([&invocation, options] {
    invocation.command = [options](Session& session) { return import(session, *options); };
  });
}

}  // namespace velatable
