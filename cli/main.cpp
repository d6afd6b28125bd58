// velatable: a command-line tool over the table service. Parse, call, print,
// exit 0 (done or yes), 1 (no), 2 (a wrong command line) or 3 (refused or
// failed). Every message is "velatable: error: " + what failed + why + what to do.
#include <CLI/CLI.hpp>
#include <iostream>

#include "Commands.h"
#include "TypedValue.h"

namespace {

void fail(const std::string& message) { std::cerr << "velatable: error: " << message << "\n"; }

}  // namespace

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
  velatable::addKeyCommands(app, invocation);
  velatable::mentionGlobalOptions(app);
  app.footer("Run velatable COMMAND --help for the options of a command.\n" +
             std::string(velatable::kExitStatusHelp));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help and --version end the parse with status 0 and their own text.
    if (error.get_exit_code() == 0) return app.exit(error);
    fail(velatable::parseErrorMessage(app, error));
    return velatable::kExitUsage;
  }
  if (const auto problem = velatable::commandLineProblem(app)) {
    fail(*problem);
    return velatable::kExitUsage;
  }

  try {
    velatable::Session session(invocation.global);
    return invocation.command(session);
  } catch (const velatable::UsageError& error) {
    fail(error.what());
    return velatable::kExitUsage;
  } catch (const std::exception& error) {
    fail(error.what());
  }
  return velatable::kExitFailed;
}
