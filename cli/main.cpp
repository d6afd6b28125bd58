// velatable: a command-line tool over the table store library. Parse, call,
// print, exit 0 or 1.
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
  app.require_subcommand(1);
  velatable::addGlobalOptions(app, invocation.global);
  velatable::addNamespaceCommands(app, invocation);
  velatable::addTableCommands(app, invocation);
  velatable::addRowCommands(app, invocation);
  velatable::addScanCommand(app, invocation);
  velatable::addImportCommand(app, invocation);
  velatable::addExportCommand(app, invocation);
  velatable::mentionGlobalOptions(app);
  app.footer("Run velatable COMMAND --help for the options of a command.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 1;
  }

  try {
    velatable::Session session(invocation.global);
    return invocation.command(session);
  } catch (const velatable::CommandError& error) {
    std::cerr << "velatable: error: " << error.what() << "\n";
    if (!invocation.global.verbose && error.vague()) {
      std::cerr << "(--verbose shows the requests and answers)\n";
    }
  } catch (const std::exception& error) {
    std::cerr << "velatable: error: " << error.what() << "\n";
  }
  return 1;
}
