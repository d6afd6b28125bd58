// The subcommands. Each add* function declares its commands on the app; the
// command chosen on the command line leaves its work in Invocation::command,
// which main runs once the whole line is parsed and the session is set up.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

#include "Session.h"

namespace velatable {

struct Invocation {
  GlobalOptions global;
  // Returns the exit status; throws CommandError or InputError on failure.
  std::function<int(Session&)> command;
};

// --url, --owner, --output, --verbose.
void addGlobalOptions(CLI::App& app, GlobalOptions& options);
// Adds a line on the global options to the help of every command; called
// once all commands are declared.
void mentionGlobalOptions(CLI::App& app);

void addNamespaceCommands(CLI::App& app, Invocation& invocation);
void addTableCommands(CLI::App& app, Invocation& invocation);
void addRowCommands(CLI::App& app, Invocation& invocation);
void addScanCommand(CLI::App& app, Invocation& invocation);
void addImportCommand(CLI::App& app, Invocation& invocation);
void addExportCommand(CLI::App& app, Invocation& invocation);

}  // namespace velatable
