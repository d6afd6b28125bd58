#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "Commands.h"
#include "Importer.h"
#include "ReplacedFile.h"
#include "RowAccess.h"
#include "RowJson.h"
#include "RowText.h"
#include "vela/PageLimits.h"

namespace velatable {
namespace {

struct ImportOptions {
  std::string ns;
  std::string table;
  std::string file;
  std::string format;
  std::string delimiter;
  std::string rejects;
  size_t batchSize = 500;
  size_t skipLines = 0;
  bool force = false;
  bool dryRun = false;
  bool continueOnError = false;
  bool skipStored = false;
};

std::string rows(size_t count) { return std::to_string(count) + (count == 1 ? " row" : " rows"); }

std::string summary(const ImportOptions& options, const ImportTally& tally, double seconds,
                    size_t alreadyStored) {
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
  const std::string target = Target{options.ns, options.table}.text();
  std::string text =
      options.dryRun
          ? "dry run: " + rows(tally.imported) + " would be imported into " + target
          : "imported " + rows(tally.imported) + " into " + target + " in " + elapsed + " s";
  text += "; " + std::to_string(tally.rejected) + " rejected";
  if (tally.rejected > 0 && !options.rejects.empty()) text += " (see " + options.rejects + ")";
  text += ", " + std::to_string(tally.skipped) + " skipped";
  if (options.skipStored) text += ", " + std::to_string(alreadyStored) + " stored already";
  if (options.dryRun) text += "; nothing was sent";
  return text;
}

// Where a failed import stands, for its message. When the answer to the
// batch in flight was lost, that batch may be stored or not: the resume
// passes over what is stored as it would be written.
std::string resumeHint(const ImportTally& tally, bool batchMayBeStored) {
  const std::string skip = "--skip-lines " + std::to_string(tally.doneThroughLine);
  if (batchMayBeStored && tally.sendingThroughLine > 0) {
    return "; " + rows(tally.imported) + " before it imported, and the rows of lines " +
           std::to_string(tally.doneThroughLine + 1) + " to " +
           std::to_string(tally.sendingThroughLine) +
           " may have been stored (resume with " + skip +
           " --skip-stored, which passes over rows stored with the same fields)";
  }
  if (tally.imported == 0 && tally.doneThroughLine == 0) return "; nothing was imported";
  return "; " + rows(tally.imported) + " before it imported (resume with " + skip + ")";
}

bool sameFields(const vela::Record& a, const vela::Record& b) {
  if (a.fields.size() != b.fields.size()) return false;
  for (const vela::Field& field : a.fields) {
    const vela::Value* other = b.find(field.name);
    if (other == nullptr || !(*other == field.value)) return false;
  }
  return true;
}

// --skip-stored: the rows of the batch that are not stored yet. A row stored
// with the same fields is passed over; one stored with others is refused,
// as a write of it would be.
std::vector<vela::DynamicRow> withoutStoredCopies(Session& session, const Target& table,
                                                  const std::vector<vela::DynamicRow>& batch) {
  std::map<std::string, std::vector<std::string>> keysByPartition;
  for (const vela::DynamicRow& row : batch) keysByPartition[partitionOf(row)].push_back(rowKeyOf(row));
  std::map<std::pair<std::string, std::string>, vela::Record> stored;
  for (const auto& [partition, keys] : keysByPartition) {
    for (vela::Record& row :
         session.expect("check the rows of partition " + partition + " in " + table.text(),
                        session.client().getRows(table.ns, *table.table, partition, keys)))
      stored.emplace(std::make_pair(row.partition, row.rowKey), std::move(row));
  }
  std::vector<vela::DynamicRow> left;
  for (const vela::DynamicRow& row : batch) {
    const auto found = stored.find({partitionOf(row), rowKeyOf(row)});
    if (found == stored.end()) {
      left.push_back(row);
    } else if (!sameFields(toRecord(row), found->second)) {
      throw BatchRefused("row " + rowPath(row) +
                         " exists with other fields (--force overwrites it)");
    }
  }
  return left;
}

// A dry run still asks whether the owner may read the table: a listing
// that the owner check covers.
void checkTableReachable(Session& session, const ImportOptions& options) {
  // A listing that is refused throws here, so the test below tells only of a table missing from a
  // listing that succeeded.
  const auto tables = session.expect("check " + Target{options.ns, options.table}.text(),
                                     session.client().listTables(options.ns));
  if (std::find(tables.begin(), tables.end(), options.table) == tables.end())
    throw CommandError("cannot import into " + Target{options.ns, options.table}.text() +
                       ": no such table");
}

int import(Session& session, const ImportOptions& options) {
  const bool fromStdin = options.file == "-";
  SourceOptions source;
  const std::optional<DataFormat> given =
      options.format.empty() ? std::nullopt : dataFormatNamed(options.format);
  source.format = fromStdin ? given.value_or(DataFormat::JsonLines)
                            : resolveDataFormat(options.file, given, "--format");
  if (!options.delimiter.empty()) source.delimiter = parseDelimiter(options.delimiter);
  source.skipLines = options.skipLines;

  std::ifstream file;
  if (!fromStdin) {
    file.open(options.file, std::ios::binary);
    if (!file) throw InputError(fileProblem("open", options.file));
  }
  std::istream& in = fromStdin ? std::cin : file;
  // The rejects replace the file named only once the import has run through.
  std::optional<ReplacedFile> rejects;
  if (!options.rejects.empty()) rejects.emplace(options.rejects);
  if (options.dryRun) checkTableReachable(session, options);

  // The share done is by bytes: a pipe has no size, so no share and no ETA.
  ShareDone share;
  if (!fromStdin) {
    std::error_code error;
    const auto size = std::filesystem::file_size(options.file, error);
    if (!error && size > 0) {
      share = [&file, size]() -> std::optional<double> {
        const auto at = file.tellg();
        if (at < 0) return 1.0;
        return static_cast<double>(at) / static_cast<double>(size);
      };
    }
  }
  const auto progress =
      session.quiet() ? makeSilentProgress() : makeProgressReporter(stderr, share);
  auto rows = makeRowSource(in, source);

  const Target table{options.ns, options.table};
  size_t alreadyStored = 0;
  bool batchMayBeStored = false;
  const auto write = [&](const std::vector<vela::DynamicRow>& batch) {
    vela::Status written = sendRows(session, table, batch, WriteKind::Add, std::nullopt);
    if (!written && options.skipStored && written.error().is(vela::ResultCode::RowExists)) {
      const std::vector<vela::DynamicRow> left = withoutStoredCopies(session, table, batch);
      alreadyStored += batch.size() - left.size();
      if (left.empty()) return;
      if (left.size() < batch.size())
        written = sendRows(session, table, left, WriteKind::Add, std::nullopt);
    }
    if (written) return;
    const vela::Error& error = written.error();
    if (error.kind == vela::ErrorKind::Refused)
      throw BatchRefused(session.describe(error, Access::Write));
    batchMayBeStored = error.kind == vela::ErrorKind::Timeout ||
                       (error.kind == vela::ErrorKind::Transport && error.reachedService);
    throw std::runtime_error(session.describe(error, Access::Write));
  };
  // A dry run without --force reads where the real one would write: a row
  // whose keys are taken would be refused.
  const auto check = [&](const std::vector<vela::DynamicRow>& batch) {
    if (options.skipStored) {
      alreadyStored += batch.size() - withoutStoredCopies(session, table, batch).size();
      return;
    }
    std::map<std::string, std::vector<std::string>> keysByPartition;
    for (const vela::DynamicRow& row : batch)
      keysByPartition[partitionOf(row)].push_back(rowKeyOf(row));
    for (const auto& [partition, keys] : keysByPartition) {
      const auto found =
          session.expect("check the rows of partition " + partition + " in " + table.text(),
                         session.client().getRows(table.ns, *table.table, partition, keys));
      if (!found.empty())
        throw BatchRefused("row " + found.front().partition + "/" + found.front().rowKey +
                           " exists (a write would be refused; --force overwrites it)");
    }
  };
  const auto reject = [&](size_t line, const std::string& raw, const std::string& reason) {
    if (rejects) {
      rejects->stream() << "{\"line\":" << line << ",\"reason\":" << jsonString(reason)
              << ",\"input\":" << jsonString(raw) << "}\n";
    } else {
      session.note("rejected line " + std::to_string(line) + ": " + reason);
    }
  };

  ImportSettings settings;
  settings.batchSize = options.batchSize;
  settings.force = options.force;
  settings.dryRun = options.dryRun && options.force;
  settings.continueOnError = options.continueOnError;
  ImportTally tally;
  const auto start = std::chrono::steady_clock::now();
  try {
    importRows(*rows, settings, options.dryRun ? BatchWriter(check) : BatchWriter(write), reject,
               *progress, tally);
  } catch (const RowError& error) {
    tally.imported -= alreadyStored;
    throw CommandError("cannot import " + std::string(error.what()) + resumeHint(tally, false) +
                       " (--continue-on-error goes on past such rows)");
  } catch (const BatchRefused& refusal) {
    tally.imported -= alreadyStored;
    throw CommandError("cannot import into " + table.text() + ": " + refusal.what() +
                       resumeHint(tally, false) + " (--continue-on-error imports the others)");
  } catch (const InputError&) {
    throw;
  } catch (const std::runtime_error& error) {
    tally.imported -= alreadyStored;
    throw CommandError("cannot import into " + table.text() + ": " + error.what() +
                       resumeHint(tally, batchMayBeStored));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  tally.imported -= alreadyStored;
  session.note(summary(options, tally, seconds, alreadyStored));
  if (rejects) rejects->commit();
  return tally.rejected > 0 ? kExitFailed : kExitOk;
}

}  // namespace

void addImportCommand(CLI::App& app, Invocation& invocation) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command = app.add_subcommand(
      "import", "Load rows from a JSON lines, JSON, CSV or TSV file, in batches");
  addTableArguments(*command, options->ns, options->table);
  command
      ->add_option("FILE", options->file,
                   "The file, or - for standard input (read once, as it comes)")
      ->required();
  command
      ->add_option("--format", options->format,
                   "jsonl, json, csv or tsv (default: by the file's extension; jsonl for -)")
      ->check(CLI::IsMember(dataFormatNames()));
  command->add_option("--delimiter", options->delimiter,
                      "Cell delimiter of csv: ',' (default), ';', '|', tab");
  command->add_option("--batch-size,-b", options->batchSize, "Rows per request")
      ->check(CLI::Range(1, vela::limits::kMaxBatchRows))
      ->capture_default_str();
  command->add_flag("--force", options->force, "Replace rows that exist (entity tag \"*\")");
  command->add_flag(
      "--dry-run", options->dryRun,
      "Read and check every row and the table, write nothing, say what would be written");
  CLI::Option* continueOnError = command->add_flag(
      "--continue-on-error", options->continueOnError,
      "Reject rows that cannot be read or that the service refuses, import the rest");
  command
      ->add_option("--rejects", options->rejects,
                   "Write the rejected rows here as JSON lines: {\"line\",\"reason\",\"input\"}")
      ->needs(continueOnError);
  command->add_option(
      "--skip-lines", options->skipLines,
      "Pass over the rows on the first N lines (to resume where a failed import stopped)");
  command->add_flag("--skip-stored", options->skipStored,
                    "Pass over rows stored already with the same fields (to resume an import "
                    "whose last batch may have been stored); one stored with other fields is "
                    "refused");
  command->footer(
      "CSV: the header names the columns, each once; partition and rowKey are required,\n"
      "etag is optional. A cell reads as a long, double or bool when it looks like one,\n"
      "and as a string otherwise; a quoted cell is always a string. A UTF-8 byte order\n"
      "mark is dropped. Progress and the summary (imported, rejected, skipped) go to\n"
      "standard error. Exit status 3 when the import stopped or rows were rejected.");
  runOnParse(*command, invocation, options, import);
}

}  // namespace velatable
