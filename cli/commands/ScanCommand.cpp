#include <iostream>
#include <memory>

#include "Commands.h"
#include "FilterOptions.h"
#include "Pager.h"
#include "RowAccess.h"

namespace velatable {
namespace {

struct ScanOptions {
  std::string ns;
  std::string table;
  FilterOptions filter;
  int32_t page = vela::limits::kFirstPage;
  int32_t pageSize = vela::limits::kDefaultPageSize;
  bool all = false;
  // Set while the options are registered, so that --all can name --page as the option it excludes.
  CLI::Option* pageOption = nullptr;
};

int scan(Session& session, const ScanOptions& options) {
  const ScanRequest request = options.filter.request();
  const Target table{options.ns, options.table};
  auto writer = makeRowWriter(std::cout, session.output());
  if (options.all) {
    const size_t passed = writeEveryPage(session, table, request, options.pageSize, *writer);
    if (passed == 0) noteWhyNoRowPassed(session, table, request);
    return 0;
  }
  const RowPage page = scanPage(session, table, request, options.page, options.pageSize);
  for (const vela::DynamicRow& row : page.rows) writer->write(row);
  writer->finish();
  if (page.rows.empty() && !page.hasMore && options.page == vela::limits::kFirstPage)
    noteWhyNoRowPassed(session, table, request);
  if (page.hasMore) {
    session.note("(more rows follow: --page " + std::to_string(options.page + 1) +
                 " shows the next page, --all every page)");
  }
  return 0;
}

int count(Session& session, const FilterOptions& filter, const Target& table) {
  // table.table is dereferenced below, so the caller must have set it.
  const ScanRequest request = filter.request();
  const vela::RowCount rows =
      session.expect("count the rows of " + scanTarget(table.text(), request),
                     session.client().rowCount(table.ns, *table.table, toScan(request)));
  // A filtered count that the service stopped at its budget is a lower
  // bound: the table says so in words; data formats keep the bare number
  // and say it on standard error.
  if (rows.atLeast && session.output() == OutputFormat::Table) {
    std::cout << "at least " << rows.rows << "\n";
    return 0;
  }
  std::cout << rows.rows << "\n";
  if (rows.rows == 0) noteWhyNoRowPassed(session, table, request);
  if (rows.atLeast)
    session.note("(at least: the service stopped counting at its budget; more rows may pass)");
  return 0;
}

}  // namespace

void addScanCommand(CLI::App& app, Invocation& invocation) {
  auto options = std::make_shared<ScanOptions>();
  CLI::App* command =
      app.add_subcommand("scan", "Read the rows of a partition or a table that pass filters");
  addRowSelection(*command, options->ns, options->table, options->filter, true);
  options->pageOption =
      command->add_option("--page", options->page, "Page number, from 0")->check(pageNumberCheck());
  command->add_option("--page-size", options->pageSize, "Rows per page")
      ->check(CLI::Range(1, vela::limits::kMaxPageSize))
      ->capture_default_str();
  command->add_flag("--all", options->all, "Read every page")->excludes(options->pageOption);
  command->footer(
      "Values are typed by their looks: 30 is a long, 2.5 a double, true a bool, and a\n"
      "string needs quotes:  --where 'age>=30' --where 'name=\"Mia\"'");
  runOnParse(*command, invocation, options, scan);
}

void addCountCommand(CLI::App& app, Invocation& invocation) {
  auto filter = std::make_shared<FilterOptions>();
  auto table = std::make_shared<Target>();
  auto tableName = std::make_shared<std::string>();
  CLI::App* command =
      app.add_subcommand("count", "Count the rows of a partition or a table that pass filters");
  addRowSelection(*command, table->ns, *tableName, *filter, true);
  command->footer(
      "Without --where the count is the service's kept count, exact. With one it is a\n"
      "scan that the service may stop at its budget: then the table form prints\n"
      "\"at least N\", the data formats N with a note on standard error.");
  command->callback([&invocation, filter, table, tableName] {
    table->table = *tableName;
    invocation.command = [filter, table](Session& session) {
      return count(session, *filter, *table);
    };
  });
}

}  // namespace velatable
