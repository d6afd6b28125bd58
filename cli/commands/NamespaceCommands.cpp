#include <iostream>
#include <memory>

#include "Commands.h"
#include "Text.h"
#include "vela/TableStore.h"

namespace velatable {
namespace {

namespace store = vela::HttpClient::TableStore;

int createNamespace(Session& session, const std::string& ns) {
  if (!session.run([&] { return store::createNamespace(toUtf16(ns)); })) {
    session.fail("create namespace " + ns, [&]() -> std::optional<std::string> {
      if (!session.missingNamespace(ns) && !session.lastRunFailed()) return "it already exists";
      return std::nullopt;
    });
  }
  if (session.output() == OutputFormat::Table) std::cout << "created namespace " << ns << "\n";
  return 0;
}

// Exit status 0 when it exists and 1 when not, so scripts can test it.
int existNamespace(Session& session, const std::string& ns) {
  const bool exists = session.run([&] { return store::existNamespace(toUtf16(ns)); });
  if (!exists && session.lastRunFailed()) session.fail("look up namespace " + ns);
  if (session.output() == OutputFormat::Table) {
    std::cout << "namespace " << ns << (exists ? " exists" : " does not exist") << "\n";
  } else {
    std::cout << (exists ? "true" : "false") << "\n";
  }
  return exists ? 0 : 1;
}

int deleteNamespace(Session& session, const std::string& ns) {
  if (!session.run([&] { return store::deleteNamespace(toUtf16(ns)); })) {
    session.fail("delete namespace " + ns, [&]() -> std::optional<std::string> {
      if (auto missing = session.missingNamespace(ns)) return missing;
      if (session.lastRunFailed()) return std::nullopt;
      const auto tables = session.run([&] { return store::listTables(toUtf16(ns)); });
      if (!tables.empty()) {
        return "it still holds " + std::to_string(tables.size()) +
               (tables.size() == 1 ? " table" : " tables") + " (table delete them first)";
      }
      return std::nullopt;
    });
  }
  if (session.output() == OutputFormat::Table) std::cout << "deleted namespace " << ns << "\n";
  return 0;
}

void addOne(CLI::App& group, Invocation& invocation, const char* name, const char* description,
            int (*action)(Session&, const std::string&)) {
  auto ns = std::make_shared<std::string>();
  CLI::App* command = group.add_subcommand(name, description);
  command->add_option("NAME", *ns, "Namespace name")->required();
  command->callback([&invocation, ns, action] {
    invocation.command = [ns, action](Session& session) { return action(session, *ns); };
  });
}

}  // namespace

void addNamespaceCommands(CLI::App& app, Invocation& invocation) {
  CLI::App* group = app.add_subcommand("ns", "Create, test and delete namespaces");
  group->require_subcommand(1);
  addOne(*group, invocation, "create", "Create a namespace", createNamespace);
  addOne(*group, invocation, "exists",
         "Tell whether a namespace exists (exit status 0 if it does, 1 if not)", existNamespace);
  addOne(*group, invocation, "delete", "Delete a namespace", deleteNamespace);
}

}  // namespace velatable
