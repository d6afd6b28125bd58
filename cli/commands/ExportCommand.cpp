#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "Commands.h"
#include "FilterOptions.h"
#include "Pager.h"
#include "ReplacedFile.h"
#include "RowAccess.h"

namespace velatable {
namespace {

struct ExportOptions {
  std::string ns;
  std::string table;
  FilterOptions filter;
  std::string file;
  std::string format;
  std::string delimiter;
  int32_t pageSize = vela::limits::kMaxPageSize;
  bool neutralizeFormulas = false;
};

// --format first, then --output, then the file's extension; standard output
// gets JSON lines, the form that import reads back.
// A file whose extension names another format than the one asked for would
// mislead whoever opens it by its name.
OutputFormat exportFormat(const Session& session, const ExportOptions& options) {
  const bool toStdout = options.file.empty() || options.file == "-";
  std::optional<OutputFormat> asked;
  std::string askedBy;
  if (!options.format.empty()) {
    // The IsMember check on --format has limited the text by now, and the dereference relies on
    // that: a name added there must also be known to dataFormatNamed.
    asked = outputFormatOf(*dataFormatNamed(options.format));
    askedBy = "--format " + options.format;
  } else if (const auto given = session.outputGiven()) {
    // Reached when --output was given without --format; with --format csv --output table the first
    // branch wins and csv is written.
    if (*given == OutputFormat::Table)
      throw UsageError(
          "export writes data: --output table is for reading; use jsonl, json, csv or tsv");
    asked = *given;
    askedBy = "--output";
  }
  if (toStdout) return asked.value_or(OutputFormat::JsonLines);
  const std::optional<DataFormat> named = dataFormatOfPath(options.file);
  // --format csv with --file rows.json stops here. A path that yields no format contradicts
  // nothing, so the option decides.
  if (asked && named && outputFormatOf(*named) != *asked)
    throw UsageError(askedBy + " contradicts the name of " + options.file +
                     ": name the file for its format, or leave out " + askedBy);
  if (asked) return *asked;
  return outputFormatOf(resolveDataFormat(options.file, std::nullopt, "--format"));
}

int exportRows(Session& session, const ExportOptions& options) {
  const OutputFormat format = exportFormat(session, options);
  const char delimiter = options.delimiter.empty() ? 0 : parseDelimiter(options.delimiter);
  const ScanRequest request = options.filter.request();
  const Target table{options.ns, options.table};
  const bool toStdout = options.file.empty() || options.file == "-";

  std::optional<ReplacedFile> file;
  if (!toStdout) file.emplace(options.file);
  std::ostream& out = toStdout ? std::cout : file->stream();
  auto writer = makeRowWriter(out, format, delimiter, options.neutralizeFormulas);
  const size_t count = writeEveryPage(session, table, request, options.pageSize, *writer);
  if (file) file->commit();
  if (count == 0) noteWhyNoRowPassed(session, table, request);
  session.note("exported " + std::to_string(count) + (count == 1 ? " row" : " rows") + " of " +
               scanTarget(table.text(), request) + (toStdout ? "" : " to " + options.file));
  return 0;
}

}  // namespace

// The two characters \t, the word tab and a real tab all give a tab. A quote or a line break is
// refused, since csv uses them to delimit cells and rows. The length counts bytes, so a character
// that UTF-8 encodes in two or more is refused, and so is empty text; exportRows therefore calls
// this only when the option is not empty.
char parseDelimiter(const std::string& text) {
  if (text == "\\t" || text == "tab" || text == "\t") return '\t';
  if (text.size() == 1 && text[0] != '"' && text[0] != '\n' && text[0] != '\r') return text[0];
  throw UsageError("--delimiter takes one character (such as ';' or '|'), or tab; not '" + text +
                   "'");
}

void addExportCommand(CLI::App& app, Invocation& invocation) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command =
      app.add_subcommand("export", "Write every row of a partition or a table, page by page");
  addRowSelection(*command, options->ns, options->table, options->filter, false);
  command->add_option("--file,-f", options->file, "Write to this file instead of standard output");
  command
      ->add_option("--format", options->format,
                   "jsonl, json, csv or tsv (default: by the file's extension)")
      ->check(CLI::IsMember(dataFormatNames()));
  command->add_option("--delimiter", options->delimiter, "Cell delimiter of csv (';', '|', tab)");
  command->add_flag("--neutralize-formulas", options->neutralizeFormulas,
                    "csv and tsv: put a ' before a text cell that starts with =, +, - or @, so "
                    "that a spreadsheet shows it rather than runs it (the file then differs from "
                    "the stored data)");
  command->add_option("--page-size", options->pageSize, "Rows per request")
      ->check(CLI::Range(1, vela::limits::kMaxPageSize))
      ->capture_default_str();
  command->footer(
      "The format is --format, else --output, else the --file's extension (.jsonl,\n"
      ".json, .csv, .tsv; another is refused); standard output gets JSON lines.\n"
      "Doubles are written in the shortest text that reads back as the same value.\n"
      "Cells are written exactly as stored, also those that a spreadsheet would run\n"
      "as a formula (=, +, -, @ first); --neutralize-formulas defuses them.\n"
      "The summary goes to standard error.");
  runOnParse(*command, invocation, options, exportRows);
}

}  // namespace velatable
