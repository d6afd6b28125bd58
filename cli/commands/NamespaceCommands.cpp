#include <unistd.h>

#include <iostream>
#include <memory>

#include "Commands.h"
#include "TypedValue.h"

namespace velatable {
namespace {

int createNamespace(Session& session, const std::string& ns) {
  session.expect("create namespace " + shownName(ns), session.client().createNamespace(ns), Access::Write);
  session.note("created namespace " + shownName(ns));
  return 0;
}

// Exit status 0 when it exists and 1 when not, so scripts can test it.
int existNamespace(Session& session, const std::string& ns) {
  // A lookup that fails throws here, so the status for "no" is not given when the answer is
  // unknown.
  const bool exists =
      session.expect("look up namespace " + shownName(ns), session.client().namespaceExists(ns));
  // Every format but the table one gets a bare true or false, for scripts to read.
  if (session.output() == OutputFormat::Table) {
    std::cout << "namespace " << shownName(ns) << (exists ? " exists" : " does not exist") << "\n";
  } else {
    std::cout << (exists ? "true" : "false") << "\n";
  }
  return exists ? kExitOk : kExitNo;
}

// yes matters only together with recursive, as the question is asked on that path alone.
struct DeleteOptions {
  std::string ns;
  bool recursive = false;
  bool yes = false;
};

// Whether the user agrees to delete these tables: --yes, or a "y" typed at
// the terminal; without a terminal to ask on, --yes is required.
bool confirmed(const DeleteOptions& options, const std::vector<std::string>& tables) {
  if (options.yes) return true;
  const std::string what = "namespace " + shownName(options.ns) + " and its " +
                           std::to_string(tables.size()) +
                           (tables.size() == 1 ? " table" : " tables");
  // Tests standard input because the answer is read from there; a script's piped data must not be
  // taken for consent.
  if (!isatty(STDIN_FILENO))
    throw UsageError("ns delete --recursive would delete " + what +
                     "; standard input is no terminal to confirm on: give --yes");
  std::string names;
  // At most ten names are shown: with 12 tables the first ten are followed by ", ...", while
  // exactly ten are listed in full.
  for (size_t i = 0; i < tables.size() && i < 10; ++i) names += (i ? ", " : "") + shownName(tables[i]);
  if (tables.size() > 10) names += ", ...";
  // The question goes to standard error, which keeps it out of redirected output.
  std::cerr << "delete " << what << " (" << names << ") and every row in them? [y/N] ";
  std::string answer;
  std::getline(std::cin, answer);
  // Anything else is a no, "YES" included. End of input leaves the answer empty, which is a no as
  // well.
  return answer == "y" || answer == "Y" || answer == "yes";
}

int deleteNamespace(Session& session, const DeleteOptions& options) {
  const std::string& ns = options.ns;
  if (options.recursive) {
    const auto tables =
        session.expect("list the tables of " + shownName(ns), session.client().listTables(ns));
    // With no tables there is nothing to ask about, and the namespace is deleted straight away.
    if (!tables.empty() && !confirmed(options, tables)) {
      session.note("nothing deleted");
      return kExitNo;
    }
    // Each table is a request of its own and nothing is rolled back. If the third of five fails,
    // the message says that the 2 before it are deleted, and the exception leaves the rest and the
    // namespace in place.
    for (size_t i = 0; i < tables.size(); ++i) {
      const std::string done =
          i == 0 ? "" : "; the " + std::to_string(i) + " tables before it are deleted";
      session.expect("delete table " + Target{ns, tables[i]}.text() + done,
                     session.client().deleteTable(ns, tables[i]), Access::Write);
    }
    if (!tables.empty())
      session.note("deleted " + std::to_string(tables.size()) +
                   (tables.size() == 1 ? " table" : " tables") + " of namespace " + shownName(ns));
  }
  // Has to come after the tables, since a namespace must be empty to be deleted. A table made
  // since the listing above was not dropped by the loop.
  session.expect("delete namespace " + shownName(ns), session.client().deleteNamespace(ns),
                 Access::Write);
  session.note("deleted namespace " + shownName(ns));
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
  runOnParse(*command, invocation, ns, action);
}

}  // namespace

void addNamespaceCommands(CLI::App& app, Invocation& invocation) {
  CLI::App* group = app.add_subcommand("ns", "List, create, test and delete namespaces");
  group->allow_extras();
  CLI::App* list = group->add_subcommand("list", "List the namespaces that --owner owns");
  list->callback([&invocation] { invocation.command = listNamespaces; });
  addOne(*group, invocation, "create", "Create a namespace", createNamespace);
  addOne(*group, invocation, "exists",
         "Tell whether a namespace exists (exit status 0 if it does, 1 if not, 3 if it cannot tell)", existNamespace);
  auto del = std::make_shared<DeleteOptions>();
  CLI::App* deleteCommand = group->add_subcommand(
      "delete", "Delete a namespace (it must hold no tables, unless --recursive)");
  deleteCommand->add_option("NAME", del->ns, "Namespace name")->required();
  deleteCommand->add_flag("--recursive,-r", del->recursive,
                          "Delete its tables and their rows first (asks, unless --yes)");
  deleteCommand->add_flag("--yes,-y", del->yes, "Do not ask before deleting tables");
  runOnParse(*deleteCommand, invocation, del, deleteNamespace);
}

}  // namespace velatable
