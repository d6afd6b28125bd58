#include <iostream>
#include <memory>

#include "Commands.h"
#include "Text.h"
#include "vela/TableStore.h"

namespace velatable {
namespace {

namespace store = vela::HttpClient::TableStore;

struct TableName {
  std::string ns;
  std::string table;
};

int listTables(Session& session, const std::string& ns) {
  const auto names = session.run([&] { return store::listTables(toUtf16(ns)); });
  // An empty list is also what every failure gives.
  if (names.empty()) {
    if (session.lastRunFailed()) session.fail("list the tables of " + ns);
    if (auto missing = session.missingNamespace(ns)) throw CommandError("cannot list tables: " + *missing);
  }
  std::vector<std::string> texts;
  for (const auto& name : names) texts.push_back(toUtf8(name));
  writeNames(std::cout, session.output(), "table", texts);
  return 0;
}

int createTable(Session& session, const TableName& name) {
  if (!session.run([&] { return store::createTable(toUtf16(name.ns), toUtf16(name.table)); })) {
    session.fail("create table " + tablePath(name.ns, name.table), [&]() -> std::optional<std::string> {
      if (auto missing = session.missingNamespace(name.ns)) return missing;
      if (session.lastRunFailed()) return std::nullopt;
      const bool exists =
          session.run([&] { return store::existTable(toUtf16(name.ns), toUtf16(name.table)); });
      if (exists) return "it already exists";
      return std::nullopt;
    });
  }
  if (session.output() == OutputFormat::Table) {
    std::cout << "created table " << tablePath(name.ns, name.table) << "\n";
  }
  return 0;
}

int existTable(Session& session, const TableName& name) {
  const bool exists = session.run([&] { return store::existTable(toUtf16(name.ns), toUtf16(name.table)); });
  if (!exists && session.lastRunFailed()) session.fail("look up table " + tablePath(name.ns, name.table));
  if (session.output() == OutputFormat::Table) {
    std::cout << "table " << tablePath(name.ns, name.table) << (exists ? " exists" : " does not exist")
              << "\n";
  } else {
    std::cout << (exists ? "true" : "false") << "\n";
  }
  return exists ? 0 : 1;
}

int deleteTable(Session& session, const TableName& name) {
  if (!session.run([&] { return store::deleteTable(toUtf16(name.ns), toUtf16(name.table)); })) {
    session.fail("delete table " + tablePath(name.ns, name.table),
                 [&] { return session.missingTable(name.ns, name.table); });
  }
  if (session.output() == OutputFormat::Table) {
    std::cout << "deleted table " << tablePath(name.ns, name.table) << "\n";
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
  CLI::App* group = app.add_subcommand("table", "List, create, test and delete tables");
  group->require_subcommand(1);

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
}

}  // namespace velatable
