#include <algorithm>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "Csv.h"
#include "DisplayWidth.h"
#include "RowJson.h"

namespace velatable {
namespace {

struct TableName {
  std::string ns;
  std::string table;
  Target target() const { return {ns, table}; }
};

int listTables(Session& session, const std::string& ns) {
  const auto names = session.expect("list the tables of " + shownName(ns), session.client().listTables(ns));
  writeNames(std::cout, session.output(), "table", names);
  return 0;
}

int createTable(Session& session, const TableName& name) {
  // Access::Write changes the message for a time-out or a broken exchange: it then adds that the
  // request may have been carried out, as the table can exist although no answer came.
  session.expect("create table " + name.target().text(),
                 session.client().createTable(name.ns, name.table), Access::Write);
  session.note("created table " + name.target().text());
  return 0;
}

// The answer is given twice, as text and as the exit status. A failed lookup leaves through the
// exception from expect, so it is not mistaken for a table that does not exist.
int existTable(Session& session, const TableName& name) {
  const Target target = name.target();
  const bool exists = session.expect("look up table " + target.text(),
                                     session.client().tableExists(name.ns, name.table));
  if (session.output() == OutputFormat::Table) {
    std::cout << "table " << target.text() << (exists ? " exists" : " does not exist") << "\n";
  } else {
    std::cout << (exists ? "true" : "false") << "\n";
  }
  return exists ? kExitOk : kExitNo;
}

int deleteTable(Session& session, const TableName& name) {
  session.expect("delete table " + name.target().text(),
                 session.client().deleteTable(name.ns, name.table), Access::Write);
  session.note("deleted table " + name.target().text());
  return 0;
}

// Partitions asked for at once: the service's largest page, since each page
// costs a round trip (a million partitions: 100 of them).
constexpr int32_t kPartitionPage = 10000;

// Prints the partitions page by page as they come, so that a table of any
// number of partitions is listed in the memory of one page. The table form
// aligns the counts within each page.
class PartitionPrinter {
 public:
  explicit PartitionPrinter(OutputFormat format) : format_(format) {}

  // Call once for each page, in order, and then finish(). The first call also writes the opening,
  // even when the page is empty.
  void page(const std::vector<vela::PartitionCount>& sizes) {
    if (!started_) start();
    switch (format_) {
      case OutputFormat::Table: {
        // Width is measured on the escaped text because that is what gets printed. For names shown
        // as a and abcd, one column per letter, width is 4: a is followed by 5 blanks and abcd by
        // 2, so both counts start in the same column.
        size_t width = 0;
        for (const vela::PartitionCount& size : sizes)
          width = std::max(width, displayWidth(escapeControls(size.partition)));
        for (const vela::PartitionCount& size : sizes) {
          const std::string shown = escapeControls(size.partition);
          std::cout << shown << std::string(width - displayWidth(shown) + 2, ' ') << size.rows
                    << "\n";
        }
        break;
      }
      case OutputFormat::Csv:
      case OutputFormat::Tsv:
        for (const vela::PartitionCount& size : sizes)
          std::cout << csvCell(size.partition, false, delimiter()) << delimiter() << size.rows
                    << "\n";
        break;
      case OutputFormat::Json:
      case OutputFormat::JsonLines:
        for (size_t i = 0; i < sizes.size(); ++i) {
          // listed_ counts the elements of earlier pages, so only the very first element of the
          // array goes without a comma. After a page of 10000, the next page's i = 0 gives 10000
          // and the comma is written.
          if (format_ == OutputFormat::Json && listed_ + i > 0) std::cout << ",";
          std::cout << "{\"partition\":" << jsonString(sizes[i].partition)
                    << ",\"rows\":" << sizes[i].rows << "}";
          if (format_ == OutputFormat::JsonLines) std::cout << "\n";
        }
        break;
    }
    // Added after the switch, because the comma test above needs the count without the current
    // page.
    listed_ += sizes.size();
    // Hands the page on before the next round trip, so a reader at the other end of a pipe does
    // not wait for it.
    std::cout.flush();
  }

  // Closes the listing after the last page. Starting here when no page came still gives valid
  // output: [] for JSON, the header line for CSV and TSV.
  void finish() {
    if (!started_) start();
    if (format_ == OutputFormat::Table && listed_ == 0) std::cout << "(no partitions)\n";
    if (format_ == OutputFormat::Json) std::cout << "]\n";
  }

 private:
  // Meaningful for CSV and TSV only, the two formats whose branches call it.
  char delimiter() const { return format_ == OutputFormat::Tsv ? '\t' : ','; }

  void start() {
    started_ = true;
    if (format_ == OutputFormat::Csv || format_ == OutputFormat::Tsv)
      std::cout << "partition" << delimiter() << "rows\n";
    if (format_ == OutputFormat::Json) std::cout << "[";
  }

  OutputFormat format_;
  bool started_ = false;
  size_t listed_ = 0;
};

struct PartitionOptions {
  TableName name;
  std::string prefix;
};

// Follows the service's pages by name: each request asks for partitions after the last one
// printed, until the service reports no more.
int listPartitions(Session& session, const PartitionOptions& options) {
  const TableName& name = options.name;
  const std::string action = "list the partitions of " + name.target().text();
  PartitionPrinter printer(session.output());
  vela::PartitionQuery query;
  query.prefix = options.prefix;
  query.limit = kPartitionPage;
  for (;;) {
    const vela::PartitionPage page =
        session.expect(action, session.client().partitionPage(name.ns, name.table, query));
    // Each page must start past the one before, or the loop would not end.
    if (!page.partitions.empty() && !query.after.empty() &&
        page.partitions.front().partition <= query.after)
      throw CommandError("cannot " + action + ": the service answered partitions before " +
                         shownName(query.after) + " again, after it");
    printer.page(page.partitions);
    // An empty page ends the loop even if more is set, since back() on an empty vector is
    // undefined and there would be no name to continue after.
    if (!page.more || page.partitions.empty()) break;
    // If this page ends at m, the next request carries after = m, and a page that begins at m or
    // before it is rejected by the check above.
    query.after = page.partitions.back().partition;
  }
  printer.finish();
  return 0;
}

void addTableCommand(CLI::App& group, Invocation& invocation, const char* name,
                     const char* description, int (*action)(Session&, const TableName&)) {
  auto target = std::make_shared<TableName>();
  CLI::App* command = group.add_subcommand(name, description);
  addTableArguments(*command, target->ns, target->table);
  runOnParse(*command, invocation, target, action);
}

}  // namespace

void addTableCommands(CLI::App& app, Invocation& invocation) {
  CLI::App* group =
      app.add_subcommand("table", "List, create, test and delete tables; list partitions");
  group->allow_extras();

  auto ns = std::make_shared<std::string>();
  CLI::App* list = group->add_subcommand("list", "List the tables of a namespace");
  list->add_option("NS", *ns, "Namespace name")->required();
  runOnParse(*list, invocation, ns, listTables);

  addTableCommand(*group, invocation, "create", "Create a table", createTable);
  addTableCommand(*group, invocation, "exists",
                  "Tell whether a table exists (exit status 0 if it does, 1 if not, 3 if it cannot tell)", existTable);
  addTableCommand(*group, invocation, "delete", "Delete a table and its rows", deleteTable);
  auto partitions = std::make_shared<PartitionOptions>();
  CLI::App* partitionsCommand = group->add_subcommand(
      "partitions", "List the partitions of a table with their row counts, page by page");
  addTableArguments(*partitionsCommand, partitions->name.ns, partitions->name.table);
  partitionsCommand->add_option("--prefix", partitions->prefix,
                                "Only the partitions whose names begin with this");
  partitionsCommand->footer(
      "The partitions come in ascending byte order, 10000 at a time, and are printed as\n"
      "they come: a table of any size is listed in the memory of one page (the table\n"
      "form aligns the counts within each page). The counts are kept by the service.");
  runOnParse(*partitionsCommand, invocation, partitions, listPartitions);
}

}  // namespace velatable
