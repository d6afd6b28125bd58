// velatable: a command-line tool over the table service. Parse, call, print,
// exit 0 (done), 1 (refused or failed) or 2 (a wrong command line).
#include <CLI/CLI.hpp>
#include <iostream>

#include "Commands.h"
#include "TypedValue.h"

int main(int argc, char** argv) {
  velatable::Invocation invocation;
  CLI::App app{"velatable: look into a table service, load data into it and script it."};
  app.name("velatable");
  // Global options may also follow the command: velatable scan ... --output json
  app.fallthrough();
  // An unknown command is reported by commandLineProblem, by name.
  app.allow_extras();
  velatable::addGlobalOptions(app, invocation.global);
  velatable::addNamespaceCommands(app, invocation);
  velatable::addTableCommands(app, invocation);
  velatable::addRowCommands(app, invocation);
  velatable::addScanCommand(app, invocation);
  velatable::addCountCommand(app, invocation);
  velatable::addImportCommand(app, invocation);
  velatable::addExportCommand(app, invocation);
  velatable::mentionGlobalOptions(app);
  app.footer(
      "Run velatable COMMAND --help for the options of a command.\n"
      "Exit status: 0 done, 1 refused or failed, 2 a wrong command line.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? velatable::kExitOk : velatable::kExitUsage;
  }
  if (const auto problem = velatable::commandLineProblem(app)) {
    std::cerr << "velatable: error: " << *problem << "\n";
    return velatable::kExitUsage;
  }

  try {
    velatable::Session session(invocation.global);
    return invocation.command(session);
  } catch (const velatable::UsageError& error) {
    std::cerr << "velatable: error: " << error.what() << "\n";
    return velatable::kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << "velatable: error: " << error.what() << "\n";
  }
  return velatable::kExitFailed;
}
