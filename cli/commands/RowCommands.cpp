#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "RowAccess.h"
#include "RowText.h"
#include "vela/PageLimits.h"

namespace velatable {
namespace {

// An unset schemaVersion means that none is sent, which differs from sending 0.
struct WriteOptions {
  std::string ns;
  std::string table;
  RowInput input;
  bool force = false;
  std::optional<int32_t> schemaVersion;
};

// CLI11 fills plain values; the optional is set from it once parsed.
struct SchemaVersionOption {
  // The value alone cannot tell an absent flag from a typed 0; the option's count can.
  int32_t value = 0;
  CLI::Option* option = nullptr;
};

// rowKeys must not be empty, since get and delete both take its first element; the required ROWKEY
// argument sees to that.
struct KeyOptions {
  std::string ns;
  std::string table;
  std::string partition;
  std::vector<std::string> rowKeys;
};

std::vector<vela::DynamicRow> readRowsToWrite(const WriteOptions& options) {
  const bool fromStdin = options.input.file.empty() || options.input.file == "-";
  // The hint appears only when someone is at the terminal, where the command would otherwise seem
  // to hang; piped input gets none.
  if (fromStdin && isatty(STDIN_FILENO)) {
    std::cerr << "reading rows as JSON lines from standard input (end with Ctrl-D)\n";
  }
  std::vector<vela::DynamicRow> rows = readAllRows(options.input);
  // Empty input is an error and not a write of 0 rows, so a script notices that its source gave
  // nothing.
  if (rows.empty()) throw InputError("no rows in the input");
  if (options.force) {
    // Overwrites any entity tag read from the input, so with --force the tags in the file have no
    // effect.
    for (vela::DynamicRow& row : rows) row.setETag(u"*");
  }
  return rows;
}

// "put 2 rows into demo/people", "updated 1 row in demo/people".
void reportWritten(Session& session, const char* verb, size_t count, const char* preposition,
                   const WriteOptions& options) {
  session.note(std::string(verb) + " " + std::to_string(count) + (count == 1 ? " row " : " rows ") +
               preposition + " " + Target{options.ns, options.table}.text());
}

int putRows(Session& session, const WriteOptions& options) {
  const std::vector<vela::DynamicRow> rows = readRowsToWrite(options);
  // Throws on a refused request, so the report below is made only when every row was written.
  // Earlier requests of the same input stay written.
  writeRows(session, {options.ns, options.table}, rows, WriteKind::Add, options.schemaVersion);
  reportWritten(session, "put", rows.size(), "into", options);
  return 0;
}

int updateRows(Session& session, const WriteOptions& options) {
  const std::vector<vela::DynamicRow> rows = readRowsToWrite(options);
  // Without --force each row goes with the entity tag from the input, which the service compares
  // with the stored one.
  writeRows(session, {options.ns, options.table}, rows, WriteKind::Update, std::nullopt);
  reportWritten(session, "updated", rows.size(), "in", options);
  return 0;
}

int getRow(Session& session, const KeyOptions& options) {
  const Target table{options.ns, options.table};
  const std::string what = "row " + options.partition + "/" + options.rowKeys.front();
  // A failed request throws here, so an empty answer does mean that the row is not there.
  const auto rows = session.expect(
      "get " + what,
      session.client().getRows(options.ns, options.table, options.partition, options.rowKeys));
  // The service answers the rows that exist; none is a plain "no", status 1.
  if (rows.empty()) {
    std::cerr << "velatable: error: cannot get " << what << ": not found in " << table.text()
              << "\n";
    return kExitNo;
  }
  // The writer follows the chosen output format; finish comes after the row so that a format with
  // a closing part can end properly.
  auto writer = makeRowWriter(std::cout, session.output());
  writer->write(fromRecord(rows.front()));
  writer->finish();
  return 0;
}

int deleteRows(Session& session, const KeyOptions& options) {
  const Target table{options.ns, options.table};
  session.expect(
      "delete rows from " + table.text(),
      session.client().deleteRows(options.ns, options.table, options.partition, options.rowKeys),
      Access::Write);
  // The service passes over keys that have no row and does not say which
  // there were: what it does say is that none of them is there now.
  const size_t count = options.rowKeys.size();
  // One key gives "demo/people holds no row berlin/u0001 now", three give "demo/people holds none
  // of the 3 rows now".
  const std::string rows = count == 1 ? "row " + options.partition + "/" + options.rowKeys.front()
                                      : "the " + std::to_string(count) + " rows";
  session.note(table.text() + " holds " + (count == 1 ? "no " : "none of ") + rows +
               " now (deleted where there was one; the service does not say whether there was)");
  return 0;
}

void addWriteCommand(CLI::App& group, Invocation& invocation, const char* name,
                     const char* description, int (*action)(Session&, const WriteOptions&),
                     const char* forceHelp, bool withSchemaVersion) {
  auto options = std::make_shared<WriteOptions>();
  auto schemaVersion = std::make_shared<SchemaVersionOption>();
  CLI::App* command = group.add_subcommand(name, description);
  addTableArguments(*command, options->ns, options->table);
  command->add_option("--file,-f", options->input.file,
                      "Read the rows from this file instead of standard input");
  command
      ->add_option("--format", options->input.format,
                   "Input format: jsonl, json, csv or tsv (default: by the file's extension; "
                   "JSON lines on standard input)")
      ->check(CLI::IsMember(dataFormatNames()));
  command->add_flag("--force", options->force, forceHelp);
  if (withSchemaVersion) {
    schemaVersion->option = command->add_option("--schema-version", schemaVersion->value,
                                                "Send this schema version with the rows");
  }
  command->callback([&invocation, options, schemaVersion, action] {
    if (schemaVersion->option != nullptr && schemaVersion->option->count() > 0) {
      options->schemaVersion = schemaVersion->value;
    }
    invocation.command = [options, action](Session& session) { return action(session, *options); };
  });
  command->footer(
      "Rows are JSON objects, one per line, typed by their JSON type:\n"
      "  "
      "{\"partition\":\"p\",\"rowKey\":\"r\",\"etag\":\"*\",\"age\":30,\"score\":2.5,\"ok\":true,"
      "\"name\":\"x\"}\n"
      "An integer is a long, a number with a fraction or exponent a double; a double\n"
      "is sent in the shortest text that reads back as the same value.");
}

}  // namespace

// NS TABLE PARTITION ROWKEY...: one row key alone when single.
void addKeyCommand(CLI::App& group, Invocation& invocation, const char* name,
                   const char* description, int (*action)(Session&, const KeyOptions&),
                   const char* rowKeyHelp, bool single) {
  auto options = std::make_shared<KeyOptions>();
  CLI::App* command = group.add_subcommand(name, description);
  addTableArguments(*command, options->ns, options->table);
  command->add_option("PARTITION", options->partition, "Partition key")->required();
  CLI::Option* rowKeys = command->add_option("ROWKEY", options->rowKeys, rowKeyHelp)->required();
  if (single) rowKeys->expected(1);
  runOnParse(*command, invocation, options, action);
}

void addRowCommands(CLI::App& app, Invocation& invocation) {
  CLI::App* group = app.add_subcommand("row", "Write, read and delete single rows");
  group->allow_extras();

  addWriteCommand(*group, invocation, "put", "Add rows (JSON lines on standard input or --file)",
                  putRows, "Write unconditionally, replacing rows that exist (entity tag \"*\")",
                  true);
  addWriteCommand(*group, invocation, "update",
                  "Update rows; each row's \"etag\" must match the stored row's", updateRows,
                  "Update whatever the stored entity tags are (entity tag \"*\")", false);

  addKeyCommand(*group, invocation, "get",
                "Read one row by its keys (exit status 1 if there is none)", getRow, "Row key",
                true);
  addKeyCommand(*group, invocation, "delete", "Delete rows of one partition by their row keys",
                deleteRows, "Row keys", false);
}

}  // namespace velatable
