#include <algorithm>

#include "Commands.h"
#include "Version.h"

namespace velatable {
namespace {

// With a filter, get_subcommands looks at all declared commands; without one it returns those
// found in the parse. The filter that accepts everything is therefore needed here.
std::vector<std::string> commandList(CLI::App& app) {
  std::vector<std::string> names;
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
    names.push_back(command->get_name());
  return names;
}

std::string commandNames(CLI::App& app) {
  std::string names;
  for (const std::string& name : commandList(app)) names += (names.empty() ? "" : ", ") + name;
  return names;
}

// The deepest command that the parse reached, and its path.
CLI::App* chosenCommand(CLI::App& app, std::string& path) {
  // Follows the first parsed subcommand at each level until a level has none. For "velatable table
  // create" the path ends as that same text; with no command it stays "velatable" and the app
  // itself is returned.
  CLI::App* level = &app;
  path = "velatable";
  for (;;) {
    const auto chosen = level->get_subcommands();
    if (chosen.empty()) return level;
    level = chosen.front();
    path += " " + level->get_name();
  }
}

// Levenshtein distance with a single row kept: after round i, row[j] is the number of edits
// between the first i characters of a and the first j of b. A swap of neighbours costs two, so
// "tabel" is 2 away from "table".
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // The value up and to the left, saved before the row is overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The cheapest of dropping a character of a, adding one of b, or replacing one, which is
      // free when the two are equal.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

void addGlobalOptions(CLI::App& app, GlobalOptions& options) {
  app.set_version_flag("--version,-V", std::string("velatable ") + kVersion);
  app.add_option("--url", options.url, "Base address of the table service")
      ->envname("VELATABLE_URL")
      ->capture_default_str();
  CLI::Option* owner =
      app.add_option("--owner", options.owner,
                     "Owner identifier sent with the requests (with --key: the key's owner)")
          ->envname("VELATABLE_OWNER")
          ->capture_default_str();
  // No default shown and never echoed: a key is a secret.
  app.add_option("--key", options.key,
                 "Key sent as \"Authorization: Bearer KEY\" when the service checks keys")
      ->envname("VELATABLE_KEY");
  app.add_flag("--insecure", options.insecure,
               "Send --key over http:// to an address that is not loopback (anyone on the way "
               "can read it)");
  app.add_option("--cacert", options.cacert,
                 "File of CA certificates that an https:// service is verified against")
      ->envname("VELATABLE_CACERT")
      ->check(CLI::ExistingFile);
  CLI::Option* output = app.add_option("--output,-o", options.output, "Output format")
                            ->check(CLI::IsMember(outputFormatNames()))
                            ->capture_default_str();
  app.add_flag("--verbose,-v", options.verbose,
               "Show the requests and answers (with their bodies) on standard error");
  app.add_flag("--quiet,-q", options.quiet, "No summaries and no progress on standard error");
  app.add_option("--timeout", options.timeoutSeconds, "Seconds to wait for an answer")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--retries", options.retries,
                 "Extra attempts after a failed exchange or a time-out, and after a 5xx answer "
                 "(a read) or a 503 (a write); a write is applied at most once, as each carries "
                 "a request identity that the service answers once (keys create is never sent "
                 "twice)")
      ->check(CLI::Range(0, 10))
      ->capture_default_str();
  // Whether --output was given is known only once the line is parsed.
  app.parse_complete_callback([&options, output, owner] {
    options.outputGiven = output->count() > 0;
    options.ownerGiven = owner->count() > 0;
  });
}

void mentionGlobalOptions(CLI::App& app) {
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    if (command->get_subcommands([](CLI::App*) { return true; }).empty()) {
      const std::string footer = command->get_footer();
      command->footer((footer.empty() ? "" : footer + "\n\n") +
                      "Global options go before or after the command: --url, --owner,\n"
                      "--key, --insecure, --cacert,\n"
                      "--output table|json|jsonl|csv|tsv, --verbose, --quiet, --timeout,\n"
                      "--retries (see velatable --help).\n" +
                      std::string(kExitStatusHelp));
    } else {
      mentionGlobalOptions(*command);
    }
  }
}

std::optional<std::string> commandLineProblem(CLI::App& app) {
  std::string path;
  CLI::App* level = chosenCommand(app, path);
  // The walk stopped at a level that still has subcommands, so a command is missing or its name
  // was not recognised.
  if (!level->get_subcommands([](CLI::App*) { return true; }).empty()) {
    // The words a group did not take fall through to the top.
    std::vector<std::string> left = level->remaining();
    if (left.empty()) left = app.remaining();
    // Skips the 10 characters of "velatable " so that "velatable table" becomes "table command";
    // the number must change with the program name in chosenCommand.
    const std::string what = level == &app ? "command" : path.substr(10) + " command";
    if (left.empty())
      return path + " needs a command: " + commandNames(*level) + " (" + path + " --help)";
    const std::string nearest = nearestName(left.front(), commandList(*level));
    return "unknown " + what + " '" + left.front() + "'; " +
           (nearest.empty() ? "" : "did you mean " + nearest + "? ") + "the " + what + "s are " +
           commandNames(*level) + " (" + path + " --help)";
  }
  // True makes CLI11 collect the leftovers of the subcommands as well, not just those of the app.
  const std::vector<std::string> left = app.remaining(true);
  if (!left.empty()) {
    std::string words;
    for (const std::string& word : left) words += " " + word;
    return "unexpected argument(s) for " + path + ":" + words + " (" + path + " --help)";
  }
  return std::nullopt;
}

std::string parseErrorMessage(CLI::App& app, const CLI::ParseError& error) {
  std::string path;
  chosenCommand(app, path);
  std::string message = error.what();
  // "--owner: At Most 1 required but received 2": an option given twice.
  const std::string atMost = ": At Most 1 required but received ";
  // The example becomes "--owner is given 2 times; give it once". A message without this wording
  // passes through unchanged.
  if (const size_t at = message.find(atMost); at != std::string::npos)
    message = message.substr(0, at) + " is given " + message.substr(at + atMost.size()) +
              " times; give it once";
  return message + " (" + path + " --help)";
}

void addTableArguments(CLI::App& command, std::string& ns, std::string& table) {
  command.add_option("NS", ns, "Namespace name")->required();
  command.add_option("TABLE", table, "Table name")->required();
}

std::string nearestName(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  // One more than the distance allowed, because the comparison below is strict. For the same
  // reason the earlier of two equally near candidates wins.
  size_t bestDistance = 3;
  for (const std::string& candidate : candidates) {
    const size_t distance = editDistance(word, candidate);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

}  // namespace velatable
