/*
 * Loads rows from a file or standard input into one table, batch by batch. Parsing fills a shared
 * options struct and leaves a callable in the invocation, which runs later with a session. The run
 * opens the input, then hands importRows a row source, a function that takes each batch, one that
 * takes rejected rows, a progress reporter and a tally. The tally is shared state: it is filled
 * during the run and read afterwards for the summary, the resume hint and the exit status. Rejects
 * are committed last, after a run that was not stopped.
 */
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

// The flags as typed. An empty format, delimiter or rejects path means the flag was not given.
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
};

std::string rows(size_t count) { return std::to_string(count) + (count == 1 ? " row" : " rows"); }

// With 1200 rows imported, 3 rejected, 2 skipped and 1.26 seconds this gives "imported 1200 rows
// into demo/people in 1.3 s; 3 rejected (see r.jsonl), 2 skipped". A dry run leaves the time out.
std::string summary(const ImportOptions& options, const ImportTally& tally, double seconds) {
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
  if (options.dryRun) text += "; nothing was sent";
  return text;
}

// Where a failed import stands, for its message.
std::string resumeHint(const ImportTally& tally) {
  if (tally.imported == 0 && tally.doneThroughLine == 0) return "; nothing was imported";
  return "; " + rows(tally.imported) + " before it imported (resume with --skip-lines " +
         std::to_string(tally.doneThroughLine) + ")";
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
  // Left unset when --format is absent, so that the next step can tell a default from a choice.
  const std::optional<DataFormat> given =
      options.format.empty() ? std::nullopt : dataFormatNamed(options.format);
  // Standard input has no extension to go by, so it falls back to JSON lines; for a file the name
  // and --format are resolved together.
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
  // Runs before any row is read, so a missing table ends the dry run at once.
  if (options.dryRun) checkTableReachable(session, options);

  // The share done is by bytes: a pipe has no size, so no share and no ETA.
  ShareDone share;
  // When this block sets nothing, share stays empty and the reporter gets no function to call.
  if (!fromStdin) {
    std::error_code error;
    const auto size = std::filesystem::file_size(options.file, error);
    // An empty file gets no share either, as the size is the divisor below. The error_code form
    // keeps a failed size lookup from throwing, so it costs only the percentage.
    if (!error && size > 0) {
      share = [&file, size]() -> std::optional<double> {
        // At byte 50 of 200 the share is 0.25. tellg gives -1 once the stream has failed, as it
        // does after reading to its end, and that counts as done. The lambda holds the file by
        // reference, so the file must outlive the progress reporter.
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
  const auto write = [&](const std::vector<vela::DynamicRow>& batch) {
    // Goes out as Add even with --force, and without a schema version.
    const vela::Status written = sendRows(session, table, batch, WriteKind::Add, std::nullopt);
    if (written) return;
    // The two exception types decide the message below: a refusal of the batch suggests
    // --continue-on-error, while any other failure, such as a lost connection, does not.
    if (written.error().kind == vela::ErrorKind::Refused)
      throw BatchRefused(session.describe(written.error(), Access::Write));
    throw std::runtime_error(session.describe(written.error(), Access::Write));
  };
  // A dry run without --force reads where the real one would write: a row
  // whose keys are taken would be refused.
  const auto check = [&](const std::vector<vela::DynamicRow>& batch) {
    // getRows takes one partition at a time, so the batch is grouped first: rows a/1, b/1 and a/2
    // make two requests, one for a with keys 1 and 2 and one for b with key 1.
    std::map<std::string, std::vector<std::string>> keysByPartition;
    for (const vela::DynamicRow& row : batch)
      keysByPartition[partitionOf(row)].push_back(rowKeyOf(row));
    for (const auto& [partition, keys] : keysByPartition) {
      const auto found =
          session.expect("check the rows of partition " + partition + " in " + table.text(),
                         session.client().getRows(table.ns, *table.table, partition, keys));
      // One existing row is enough to refuse the batch, and only the first one found is named.
      if (!found.empty())
        throw BatchRefused("row " + found.front().partition + "/" + found.front().rowKey +
                           " exists (a write would be refused; --force overwrites it)");
    }
  };
  // With --rejects the raw input is kept beside line and reason, so the row can be mended and
  // loaded again; the note on the terminal leaves the input out.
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
  // Neither batch function looks at --force; it takes effect through these settings alone.
  settings.force = options.force;
  // True only when both flags are given. A dry run without --force goes through importRows like a
  // real import, with check in the place of write.
  settings.dryRun = options.dryRun && options.force;
  settings.continueOnError = options.continueOnError;
  // Declared outside the try block so that the handlers can still read how far the import came.
  ImportTally tally;
  // The steady clock does not jump when the system time is set, so the elapsed time cannot turn
  // negative.
  const auto start = std::chrono::steady_clock::now();
  try {
    importRows(*rows, settings, options.dryRun ? BatchWriter(check) : BatchWriter(write), reject,
               *progress, tally);
  } catch (const RowError& error) {
    throw CommandError("cannot import " + std::string(error.what()) + resumeHint(tally) +
                       " (--continue-on-error goes on past such rows)");
  } catch (const BatchRefused& refusal) {
    throw CommandError("cannot import into " + table.text() + ": " + refusal.what() +
                       resumeHint(tally) + " (--continue-on-error imports the others)");
  } catch (const InputError&) {
    // Handlers are tried in order, so this one has to stand before the general one below. The
    // error passes on unchanged, without table name or resume hint.
    throw;
  } catch (const std::runtime_error& error) {
    throw CommandError("cannot import into " + table.text() + ": " + error.what() +
                       resumeHint(tally));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  session.note(summary(options, tally, seconds));
  // Reached only when importRows returned, since each handler above throws; a stopped import
  // therefore never commits its rejects.
  if (rejects) rejects->commit();
  // One rejected row is enough for the failure status, even when all the others were imported.
  return tally.rejected > 0 ? kExitFailed : kExitOk;
}

}  // namespace

// CLI11 writes into the options while parsing, after this function has returned. The shared
// pointer held by the callback keeps them alive until then, and the inner lambda's copy keeps them
// for the run.
void addImportCommand(CLI::App& app, Invocation& invocation) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command = app.add_subcommand(
      "import", "Load rows from a JSON lines, JSON, CSV or TSV file, in batches");
  command->add_option("NS", options->ns, "Namespace name")->required();
  command->add_option("TABLE", options->table, "Table name")->required();
  command
      ->add_option("FILE", options->file,
                   "The file, or - for standard input (read once, as it comes)")
      ->required();
  command
      ->add_option("--format", options->format,
                   "jsonl, json, csv or tsv (default: by the file's extension; jsonl for -)")
      ->check(CLI::IsMember({"jsonl", "ndjson", "json", "csv", "tsv"}));
  command->add_option("--delimiter", options->delimiter,
                      "Cell delimiter of csv: ',' (default), ';', '|', tab");
  // The range keeps zero out and holds a batch to what one request may carry, so write can send
  // each batch whole.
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
  // Depends on --continue-on-error because without it a bad row stops the import instead of being
  // rejected.
  command
      ->add_option("--rejects", options->rejects,
                   "Write the rejected rows here as JSON lines: {\"line\",\"reason\",\"input\"}")
      ->needs(continueOnError);
  command->add_option(
      "--skip-lines", options->skipLines,
      "Pass over the rows on the first N lines (to resume where a failed import stopped)");
  command->footer(
      "CSV: the header names the columns, each once; partition and rowKey are required,\n"
      "etag is optional. A cell reads as a long, double or bool when it looks like one,\n"
      "and as a string otherwise; a quoted cell is always a string. A UTF-8 byte order\n"
      "mark is dropped. Progress and the summary (imported, rejected, skipped) go to\n"
      "standard error. Exit status 3 when the import stopped or rows were rejected.");
  // Parsing only stores the command; no request is made until it is called with a session.
  command->callback([&invocation, options] {
    invocation.command = [options](Session& session) { return import(session, *options); };
  });
}

}  // namespace velatable
