#include <iostream>
#include <memory>

#include "Commands.h"

namespace velatable {
namespace {

int createNamespace(Session& session, const std::string& ns) {
  session.expect("create namespace " + ns, session.client().createNamespace(ns), Access::Write);
  session.note("created namespace " + ns);
  return 0;
}

// Exit status 0 when it exists and 1 when not, so scripts can test it.
int existNamespace(Session& session, const std::string& ns) {
  const bool exists =
      session.expect("look up namespace " + ns, session.client().namespaceExists(ns));
  if (session.output() == OutputFormat::Table) {
    std::cout << "namespace " << ns << (exists ? " exists" : " does not exist") << "\n";
  } else {
    std::cout << (exists ? "true" : "false") << "\n";
  }
  return exists ? 0 : 1;
}

int deleteNamespace(Session& session, const std::string& ns) {
  session.expect("delete namespace " + ns, session.client().deleteNamespace(ns), Access::Write);
  session.note("deleted namespace " + ns);
  return 0;
}

int listNamespaces(Session& session) {
  const auto names = session.expect("list the namespaces", session.client().listNamespaces());
  writeNames(std::cout, session.output(), "namespace", names);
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
  CLI::App* group = app.add_subcommand("ns", "List, create, test and delete namespaces");
  group->allow_extras();
  CLI::App* list = group->add_subcommand("list", "List the namespaces that --owner owns");
  list->callback([&invocation] { invocation.command = listNamespaces; });
  addOne(*group, invocation, "create", "Create a namespace", createNamespace);
  addOne(*group, invocation, "exists",
         "Tell whether a namespace exists (exit status 0 if it does, 1 if not)", existNamespace);
  addOne(*group, invocation, "delete", "Delete a namespace (it must hold no tables)",
         deleteNamespace);
}

}  // namespace velatable
