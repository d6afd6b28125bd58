#include <iostream>
#include <memory>

#include "Commands.h"
#include "Pager.h"
#include "RowAccess.h"

namespace velatable {
namespace {

struct ScanOptions {
  std::string ns;
  std::string table;
  std::string partition;
  std::vector<std::string> where;
  std::vector<std::string> types;
  bool any = false;
  int32_t page = kFirstPage;
  int32_t pageSize = kDefaultPageSize;
  bool all = false;
  CLI::Option* pageOption = nullptr;
};

int scan(Session& session, const ScanOptions& options) {
  const ScanRequest request{options.partition, parseWhereList(options.where, options.types), options.any};
  auto writer = makeRowWriter(std::cout, session.output());
  if (options.all) {
    readAllPages(kFirstPage, options.pageSize,
                 [&](int32_t page, int32_t size) {
                   return scanPage(session, options.ns, options.table, request, page, size);
                 },
                 [&](const GenericRow& row) { writer->write(row); });
    writer->finish();
    return 0;
  }
  const auto rows = scanPage(session, options.ns, options.table, request, options.page, options.pageSize);
  for (const GenericRow& row : rows) writer->write(row);
  writer->finish();
  if (rows.size() == static_cast<size_t>(options.pageSize) && options.pageOption->count() == 0) {
    std::cerr << "(page " << options.page << " is full: --page " << options.page + 1
              << " shows the next, --all every page)\n";
  }
  return 0;
}

}  // namespace

void addScanCommand(CLI::App& app, Invocation& invocation) {
  auto options = std::make_shared<ScanOptions>();
  CLI::App* command = app.add_subcommand("scan", "Read the rows of a partition that pass filters");
  command->add_option("NS", options->ns, "Namespace name")->required();
  command->add_option("TABLE", options->table, "Table name")->required();
  command->add_option("PARTITION", options->partition, "Partition key")->required();
  command->add_option("--where,-w", options->where,
                      "Condition 'field op value', op one of < <= = >= >; repeatable")
      ->take_all();
  command->add_option("--type,-t", options->types,
                      "Type of the --where values (string, long, double, bool): once for all, or once "
                      "per --where")
      ->check(CLI::IsMember({"string", "long", "integer", "int", "double", "float", "bool", "boolean"}))
      ->take_all();
  command->add_flag("--any", options->any, "A row must pass one condition, not all of them");
  options->pageOption =
      command->add_option("--page", options->page, "Page number, from 0")->check(CLI::NonNegativeNumber);
  command->add_option("--page-size", options->pageSize, "Rows per page")
      ->check(CLI::Range(1, kMaxPageSize))
      ->capture_default_str();
  command->add_flag("--all", options->all, "Read every page")->excludes(options->pageOption);
  command->footer(
      "Values are typed by their looks: 30 is a long, 2.5 a double, true a bool, and a\n"
      "string needs quotes:  --where 'age>=30' --where 'name=\"Mia\"'");
  command->callback([&invocation, options] {
    invocation.command = [options](Session& session) { return scan(session, *options); };
  });
}

}  // namespace velatable
