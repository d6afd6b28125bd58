#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "RowAccess.h"
#include "ServiceLimits.h"
#include "Text.h"

namespace velatable {
namespace {

namespace store = vela::HttpClient::TableStore;

struct WriteOptions {
  std::string ns;
  std::string table;
  RowInput input;
  bool force = false;
  std::optional<int32_t> schemaVersion;
};

// CLI11 fills plain values; the optional is set from it once parsed.
struct SchemaVersionOption {
  int32_t value = 0;
  CLI::Option* option = nullptr;
};

struct KeyOptions {
  std::string ns;
  std::string table;
  std::string partition;
  std::vector<std::string> rowKeys;
};

std::vector<GenericRow> readRowsToWrite(const WriteOptions& options) {
  const bool fromStdin = options.input.file.empty() || options.input.file == "-";
  if (fromStdin && isatty(STDIN_FILENO)) {
    std::cerr << "reading rows as JSON lines from standard input (end with Ctrl-D)\n";
  }
  std::vector<GenericRow> rows = readAllRows(options.input);
  if (rows.empty()) throw InputError("no rows in the input");
  if (options.force) {
    for (GenericRow& row : rows) row.setETag(u"*");
  }
  return rows;
}

// "put 2 rows into demo/people", "updated 1 row in demo/people".
void reportWritten(Session& session, const char* verb, size_t count, const char* preposition,
                   const WriteOptions& options) {
  if (session.output() != OutputFormat::Table) return;
  std::cout << verb << " " << count << (count == 1 ? " row " : " rows ") << preposition << " "
            << tablePath(options.ns, options.table) << "\n";
}

// The service takes at most kMaxBatchRows rows per request; larger inputs go
// in several, and a refusal names the rows of the refused one.
template <typename Write>
void writeInBatches(Session& session, std::vector<GenericRow>& rows, const std::string& action,
                    WriteKind kind, const WriteOptions& options, Write&& write) {
  for (size_t first = 0; first < rows.size(); first += kMaxBatchRows) {
    const size_t end = std::min(rows.size(), first + static_cast<size_t>(kMaxBatchRows));
    std::vector<GenericRow> batch(rows.begin() + first, rows.begin() + end);
    if (session.run([&] { return write(borrow(batch)); })) continue;
    std::string what = action;
    if (rows.size() > batch.size()) {
      what += " (rows " + std::to_string(first + 1) + " to " + std::to_string(end) +
              (first > 0 ? "; the rows before them are written)" : ")");
    }
    session.fail(what, [&] { return diagnoseRefusedRows(session, options.ns, options.table, batch, kind); });
  }
}

int putRows(Session& session, const WriteOptions& options) {
  std::vector<GenericRow> rows = readRowsToWrite(options);
  const auto ns = toUtf16(options.ns);
  const auto table = toUtf16(options.table);
  writeInBatches(session, rows, "put rows into " + tablePath(options.ns, options.table), WriteKind::Add,
                 options, [&](const std::vector<vela::ITableRow*>& batch) {
                   return options.schemaVersion ? store::addRows(ns, table, batch, *options.schemaVersion)
                                                : store::addRows(ns, table, batch);
                 });
  reportWritten(session, "put", rows.size(), "into", options);
  return 0;
}

int updateRows(Session& session, const WriteOptions& options) {
  std::vector<GenericRow> rows = readRowsToWrite(options);
  const auto ns = toUtf16(options.ns);
  const auto table = toUtf16(options.table);
  writeInBatches(session, rows, "update rows in " + tablePath(options.ns, options.table),
                 WriteKind::Update, options,
                 [&](const std::vector<vela::ITableRow*>& batch) { return store::updateRows(ns, table, batch); });
  reportWritten(session, "updated", rows.size(), "in", options);
  return 0;
}

int getRow(Session& session, const KeyOptions& options) {
  const std::string& rowKey = options.rowKeys.front();
  const auto row = session.run([&] {
    return store::getRow(toUtf16(options.ns), toUtf16(options.table), toUtf16(options.partition),
                         toUtf16(rowKey), genericRowFactory());
  });
  const std::string what = "row " + options.partition + "/" + rowKey;
  if (!row) {
    session.fail("get " + what, [&] {
      return session.missingTable(options.ns, options.table)
          .value_or(what + " not found in " + tablePath(options.ns, options.table));
    });
  }
  auto writer = makeRowWriter(std::cout, session.output());
  writer->write(*std::static_pointer_cast<GenericRow>(row));
  writer->finish();
  return 0;
}

int deleteRows(Session& session, const KeyOptions& options) {
  std::vector<std::u16string> keys;
  for (const std::string& key : options.rowKeys) keys.push_back(toUtf16(key));
  const bool ok = session.run([&] {
    return store::deleteRows(toUtf16(options.ns), toUtf16(options.table), toUtf16(options.partition), keys);
  });
  if (!ok) {
    session.fail("delete rows from " + tablePath(options.ns, options.table),
                 [&] { return session.missingTable(options.ns, options.table); });
  }
  if (session.output() == OutputFormat::Table) {
    // The service passes over keys that have no row, and does not say which.
    std::cout << "deleted " << keys.size() << (keys.size() == 1 ? " row" : " rows") << " (if they existed) from "
              << tablePath(options.ns, options.table) << "\n";
  }
  return 0;
}

void addWriteCommand(CLI::App& group, Invocation& invocation, const char* name,
                     const char* description, int (*action)(Session&, const WriteOptions&),
                     const char* forceHelp, bool withSchemaVersion) {
  auto options = std::make_shared<WriteOptions>();
  auto schemaVersion = std::make_shared<SchemaVersionOption>();
  CLI::App* command = group.add_subcommand(name, description);
  command->add_option("NS", options->ns, "Namespace name")->required();
  command->add_option("TABLE", options->table, "Table name")->required();
  command->add_option("--file,-f", options->input.file,
                      "Read the rows from this file instead of standard input");
  command->add_option("--format", options->input.format,
                      "Input format: jsonl (default) or csv; a .csv file is read as CSV")
      ->check(CLI::IsMember({"jsonl", "csv"}));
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
      "  {\"partition\":\"p\",\"rowKey\":\"r\",\"etag\":\"*\",\"age\":30,\"score\":2.5,\"ok\":true,\"name\":\"x\"}\n"
      "An integer is a long, a number with a fraction or exponent a double.");
}

}  // namespace

void addRowCommands(CLI::App& app, Invocation& invocation) {
  CLI::App* group = app.add_subcommand("row", "Write, read and delete single rows");
  group->require_subcommand(1);

  addWriteCommand(*group, invocation, "put", "Add rows (JSON lines on standard input or --file)",
                  putRows, "Write unconditionally, replacing rows that exist (entity tag \"*\")",
                  true);
  addWriteCommand(*group, invocation, "update",
                  "Update rows; each row's \"etag\" must match the stored row's", updateRows,
                  "Update whatever the stored entity tags are (entity tag \"*\")", false);

  auto get = std::make_shared<KeyOptions>();
  CLI::App* getCommand = group->add_subcommand("get", "Read one row by its keys");
  getCommand->add_option("NS", get->ns, "Namespace name")->required();
  getCommand->add_option("TABLE", get->table, "Table name")->required();
  getCommand->add_option("PARTITION", get->partition, "Partition key")->required();
  getCommand->add_option("ROWKEY", get->rowKeys, "Row key")->required()->expected(1);
  getCommand->callback([&invocation, get] {
    invocation.command = [get](Session& session) { return getRow(session, *get); };
  });

  auto del = std::make_shared<KeyOptions>();
  CLI::App* deleteCommand = group->add_subcommand("delete", "Delete rows of one partition by their row keys");
  deleteCommand->add_option("NS", del->ns, "Namespace name")->required();
  deleteCommand->add_option("TABLE", del->table, "Table name")->required();
  deleteCommand->add_option("PARTITION", del->partition, "Partition key")->required();
  deleteCommand->add_option("ROWKEY", del->rowKeys, "Row keys")->required();
  deleteCommand->callback([&invocation, del] {
    invocation.command = [del](Session& session) { return deleteRows(session, *del); };
  });
}

}  // namespace velatable
