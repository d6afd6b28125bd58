#include "Commands.h"

namespace velatable {

void addGlobalOptions(CLI::App& app, GlobalOptions& options) {
  app.add_option("--url", options.url, "Base address of the table service")
      ->envname("VELATABLE_URL")
      ->capture_default_str();
  app.add_option("--owner", options.owner, "Owner identifier sent with the requests")
      ->envname("VELATABLE_OWNER")
      ->capture_default_str();
  CLI::Option* output = app.add_option("--output,-o", options.output, "Output format")
                            ->check(CLI::IsMember({"table", "json", "jsonl", "csv"}))
                            ->capture_default_str();
  app.add_flag("--verbose,-v", options.verbose, "Show the library's log lines on standard error");
  // Whether --output was given is known only once the line is parsed.
  app.parse_complete_callback([&options, output] { options.outputGiven = output->count() > 0; });
}

void mentionGlobalOptions(CLI::App& app) {
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    if (command->get_subcommands([](CLI::App*) { return true; }).empty()) {
      const std::string footer = command->get_footer();
      command->footer((footer.empty() ? "" : footer + "\n\n") +
                      "Global options go before or after the command: --url, --owner,\n"
                      "--output table|json|jsonl|csv, --verbose (see velatable --help).");
    } else {
      mentionGlobalOptions(*command);
    }
  }
}

}  // namespace velatable
