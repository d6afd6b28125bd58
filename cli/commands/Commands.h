// The subcommands. Each add* function declares its commands on the app; the
// command chosen on the command line leaves its work in Invocation::command,
// which main runs once the whole line is parsed and the session is set up.
// Exit status, as grep has it: 0 done (or yes), 1 no (a test that found
// nothing: exists), 2 and above trouble: 2 a wrong command line, 3 refused
// or failed (the service, a file, the input).
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Session.h"

namespace velatable {

constexpr int kExitOk = 0;
constexpr int kExitNo = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

// The exit statuses, as the help and the README give them.
constexpr char kExitStatusHelp[] =
    "Exit status: 0 done (or yes), 1 no (exists or row get found nothing),\n"
    "2 a wrong command line, 3 refused or failed.";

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
// CLI11's own message for a line it refused, with the help of the command
// that was being parsed: "TABLE is required (velatable table create --help)".
std::string parseErrorMessage(CLI::App& app, const CLI::ParseError& error);
// The name among candidates nearest to word (at most two edits away), or "".
std::string nearestName(const std::string& word, const std::vector<std::string>& candidates);

// A cell delimiter named on the command line: one character, or "tab" (or
// "\t"). Throws UsageError for anything else.
char parseDelimiter(const std::string& text);

// NS and TABLE, both required: the arguments that name a table.
void addTableArguments(CLI::App& command, std::string& ns, std::string& table);

// Once the command's line is parsed, its work is action(session, *options),
// options holding what the parse filled in.
template <class Options, class Action>
void runOnParse(CLI::App& command, Invocation& invocation, std::shared_ptr<Options> options,
                Action action) {
  command.callback([&invocation, options, action] {
    invocation.command = [options, action](Session& session) { return action(session, *options); };
  });
}

void addNamespaceCommands(CLI::App& app, Invocation& invocation);
void addTableCommands(CLI::App& app, Invocation& invocation);
void addRowCommands(CLI::App& app, Invocation& invocation);
void addScanCommand(CLI::App& app, Invocation& invocation);
void addCountCommand(CLI::App& app, Invocation& invocation);
void addImportCommand(CLI::App& app, Invocation& invocation);
void addExportCommand(CLI::App& app, Invocation& invocation);
void addKeyCommands(CLI::App& app, Invocation& invocation);

}  // namespace velatable
