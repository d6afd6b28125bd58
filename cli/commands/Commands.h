// The subcommands. Each add* function declares its commands on the app; the
// command chosen on the command line leaves its work in Invocation::command,
// which main runs once the whole line is parsed and the session is set up.
// Exit status: 0 success, 1 refused or failed, 2 a wrong command line.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>

#include "Session.h"

namespace velatable {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Invocation {
  GlobalOptions global;
  // Returns the exit status; throws CommandError or InputError on failure.
  std::function<int(Session&)> command;
};

// --url, --owner, --output, --verbose, --quiet, --timeout, --retries, --version.
void addGlobalOptions(CLI::App& app, GlobalOptions& options);
// Adds a line on the global options to the help of every command; called
// once all commands are declared.
void mentionGlobalOptions(CLI::App& app);
// After a parse: what is wrong with a line that names no command, an
// unknown one, or leaves words over; nullopt when it is fine.
std::optional<std::string> commandLineProblem(CLI::App& app);

// A cell delimiter named on the command line: one character, or "tab" (or
// "\t"). Throws UsageError for anything else.
char parseDelimiter(const std::string& text);

void addNamespaceCommands(CLI::App& app, Invocation& invocation);
void addTableCommands(CLI::App& app, Invocation& invocation);
void addRowCommands(CLI::App& app, Invocation& invocation);
void addScanCommand(CLI::App& app, Invocation& invocation);
void addCountCommand(CLI::App& app, Invocation& invocation);
void addImportCommand(CLI::App& app, Invocation& invocation);
void addExportCommand(CLI::App& app, Invocation& invocation);

}  // namespace velatable
