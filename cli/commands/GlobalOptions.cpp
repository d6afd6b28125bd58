#include "Commands.h"
#include "Version.h"

namespace velatable {
namespace {

std::string commandNames(CLI::App& app) {
  std::string names;
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    names += (names.empty() ? "" : ", ") + command->get_name();
  }
  return names;
}

}  // namespace

void addGlobalOptions(CLI::App& app, GlobalOptions& options) {
  app.set_version_flag("--version", std::string("velatable ") + kVersion);
  app.add_option("--url", options.url, "Base address of the table service")
      ->envname("VELATABLE_URL")
      ->capture_default_str();
  app.add_option("--owner", options.owner, "Owner identifier sent with the requests")
      ->envname("VELATABLE_OWNER")
      ->capture_default_str();
  // No default shown and never echoed: a key is a secret.
  app.add_option("--key", options.key,
                 "Key sent as \"Authorization: Bearer KEY\" when the service checks keys")
      ->envname("VELATABLE_KEY");
  app.add_option("--cacert", options.cacert,
                 "File of CA certificates that an https:// service is verified against")
      ->check(CLI::ExistingFile);
  CLI::Option* output = app.add_option("--output,-o", options.output, "Output format")
                            ->check(CLI::IsMember({"table", "json", "jsonl", "csv", "tsv"}))
                            ->capture_default_str();
  app.add_flag("--verbose,-v", options.verbose,
               "Show the requests and answers (with their bodies) on standard error");
  app.add_flag("--quiet,-q", options.quiet, "No summaries and no progress on standard error");
  app.add_option("--timeout", options.timeoutSeconds, "Seconds to wait for an answer")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--retries", options.retries,
                 "Extra attempts of a read after a failed exchange or a 5xx answer; writes are "
                 "never sent twice")
      ->check(CLI::Range(0, 10))
      ->capture_default_str();
  // Whether --output was given is known only once the line is parsed.
  app.parse_complete_callback([&options, output] { options.outputGiven = output->count() > 0; });
}

void mentionGlobalOptions(CLI::App& app) {
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    if (command->get_subcommands([](CLI::App*) { return true; }).empty()) {
      const std::string footer = command->get_footer();
      command->footer((footer.empty() ? "" : footer + "\n\n") +
                      "Global options go before or after the command: --url, --owner,\n"
                      "--key, --cacert,\n"
                      "--output table|json|jsonl|csv|tsv, --verbose, --quiet, --timeout,\n"
                      "--retries (see velatable --help). Exit status: 0 done, 1 refused or\n"
                      "failed, 2 a wrong command line.");
    } else {
      mentionGlobalOptions(*command);
    }
  }
}

std::optional<std::string> commandLineProblem(CLI::App& app) {
  CLI::App* level = &app;
  std::string path = "velatable";
  for (;;) {
    const auto chosen = level->get_subcommands();
    const bool hasCommands = !level->get_subcommands([](CLI::App*) { return true; }).empty();
    if (chosen.empty()) {
      if (!hasCommands) break;
      const std::vector<std::string> left = level->remaining();
      const std::string what = level == &app ? "command" : path.substr(10) + " command";
      if (left.empty())
        return path + " needs a command: " + commandNames(*level) + " (" + path + " --help)";
      return "unknown " + what + " '" + left.front() + "'; the " + what + "s are " +
             commandNames(*level) + " (" + path + " --help)";
    }
    level = chosen.front();
    path += " " + level->get_name();
  }
  const std::vector<std::string> left = app.remaining(true);
  if (!left.empty()) {
    std::string words;
    for (const std::string& word : left) words += " " + word;
    return "unexpected argument(s) for " + path + ":" + words + " (" + path + " --help)";
  }
  return std::nullopt;
}

}  // namespace velatable
