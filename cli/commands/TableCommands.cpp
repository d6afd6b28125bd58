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
  const auto names = session.expect("list the tables of " + ns, session.client().listTables(ns));
  writeNames(std::cout, session.output(), "table", names);
  return 0;
}

int createTable(Session& session, const TableName& name) {
  session.expect("create table " + name.target().text(),
                 session.client().createTable(name.ns, name.table), Access::Write);
  session.note("created table " + name.target().text());
  return 0;
}

int existTable(Session& session, const TableName& name) {
  const Target target = name.target();
  const bool exists = session.expect("look up table " + target.text(),
                                     session.client().tableExists(name.ns, name.table));
  if (session.output() == OutputFormat::Table) {
    std::cout << "table " << target.text() << (exists ? " exists" : " does not exist") << "\n";
  } else {
    std::cout << (exists ? "true" : "false") << "\n";
  }
  return exists ? 0 : 1;
}

int deleteTable(Session& session, const TableName& name) {
  session.expect("delete table " + name.target().text(),
                 session.client().deleteTable(name.ns, name.table), Access::Write);
  session.note("deleted table " + name.target().text());
  return 0;
}

// The partitions and their row counts, as rows of a small table.
int listPartitions(Session& session, const TableName& name) {
  const auto sizes = session.expect("list the partitions of " + name.target().text(),
                                    session.client().listPartitions(name.ns, name.table));
  switch (session.output()) {
    case OutputFormat::Table: {
      if (sizes.empty()) std::cout << "(no partitions)\n";
      size_t width = 0;
      for (const vela::PartitionCount& size : sizes)
        width = std::max(width, displayWidth(escapeControls(size.partition)));
      for (const vela::PartitionCount& size : sizes) {
        const std::string shown = escapeControls(size.partition);
        std::cout << shown << std::string(width - displayWidth(shown) + 2, ' ') << size.rows
                  << "\n";
      }
      return 0;
    }
    case OutputFormat::Csv:
    case OutputFormat::Tsv: {
      const char d = session.output() == OutputFormat::Tsv ? '\t' : ',';
      std::cout << "partition" << d << "rows\n";
      for (const vela::PartitionCount& size : sizes)
        std::cout << csvCell(size.partition, false, d) << d << size.rows << "\n";
      return 0;
    }
    case OutputFormat::Json:
    case OutputFormat::JsonLines: {
      const bool array = session.output() == OutputFormat::Json;
      if (array) std::cout << "[";
      for (size_t i = 0; i < sizes.size(); ++i) {
        if (array && i > 0) std::cout << ",";
        std::cout << "{\"partition\":" << jsonString(sizes[i].partition)
                  << ",\"rows\":" << sizes[i].rows << "}";
        if (!array) std::cout << "\n";
      }
      if (array) std::cout << "]\n";
      return 0;
    }
  }
  return 0;
}

void addTableCommand(CLI::App& group, Invocation& invocation, const char* name,
                     const char* description, int (*action)(Session&, const TableName&)) {
  auto target = std::make_shared<TableName>();
  CLI::App* command = group.add_subcommand(name, description);
  command->add_option("NS", target->ns, "Namespace name")->required();
  command->add_option("TABLE", target->table, "Table name")->required();
  command->callback([&invocation, target, action] {
    invocation.command = [target, action](Session& session) { return action(session, *target); };
  });
}

}  // namespace

void addTableCommands(CLI::App& app, Invocation& invocation) {
  CLI::App* group =
      app.add_subcommand("table", "List, create, test and delete tables; list partitions");
  group->allow_extras();

  auto ns = std::make_shared<std::string>();
  CLI::App* list = group->add_subcommand("list", "List the tables of a namespace");
  list->add_option("NS", *ns, "Namespace name")->required();
  list->callback([&invocation, ns] {
    invocation.command = [ns](Session& session) { return listTables(session, *ns); };
  });

  addTableCommand(*group, invocation, "create", "Create a table", createTable);
  addTableCommand(*group, invocation, "exists",
                  "Tell whether a table exists (exit status 0 if it does, 1 if not)", existTable);
  addTableCommand(*group, invocation, "delete", "Delete a table and its rows", deleteTable);
  addTableCommand(*group, invocation, "partitions",
                  "List the partitions of a table with their row counts", listPartitions);
}

}  // namespace velatable
