/*
 * Pulls the program's own flags out of argv and closes the gaps they leave, so that the next
 * reader of argv sees just the rest. takeOptions tries each argument against the known flags:
 * valueOf splits the --flag=value form, positive checks the numeric ones, and bare switches are
 * compared whole. Absent flags keep the defaults of Options, and the last of a repeated flag wins.
 */
#include "Options.h"

#include <cstring>
#include <stdexcept>

namespace vela {
namespace bench {
namespace {

// Demanding '=' right after the flag keeps it from matching a longer flag with the same start.
// --report=out.tsv gives out.tsv, and --report= gives an empty value.
bool valueOf(const char* argument, const char* flag, std::string& value) {
  const size_t length = std::strlen(flag);
  if (std::strncmp(argument, flag, length) != 0 || argument[length] != '=') return false;
  value = argument + length + 1;
  return true;
}

// Comparing used with the length rejects trailing text: 12x stops after 2 of 3 characters. Text
// without a leading number makes stoi throw std::invalid_argument, and one beyond int
// std::out_of_range.
int positive(const std::string& text, const char* flag) {
  size_t used = 0;
  const int value = std::stoi(text, &used);
  if (used != text.size() || value <= 0)
    throw std::invalid_argument(std::string(flag) + " wants a positive number");
  return value;
}

}  // namespace

Options takeOptions(int& argc, char** argv) {
  Options options;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    std::string value;
    if (valueOf(argument, "--pool-threads", value)) {
      options.poolThreads = positive(value, "--pool-threads");
    } else if (valueOf(argument, "--phase-ms", value)) {
      options.phaseSeconds = positive(value, "--phase-ms") / 1000.0;
    } else if (valueOf(argument, "--phase-rounds", value)) {
      options.phaseRounds = positive(value, "--phase-rounds");
    } else if (valueOf(argument, "--answer-threads", value)) {
      options.answerThreads = positive(value, "--answer-threads");
    } else if (valueOf(argument, "--report", value)) {
      options.reportPath = value;
    } else if (valueOf(argument, "--server", value)) {
      options.serverProgram = value;
    } else if (valueOf(argument, "--cli", value)) {
      options.cliProgram = value;
    } else if (std::strcmp(argument, "--no-heap-count") == 0) {
      options.countHeap = false;
    } else if (std::strcmp(argument, "--no-wire-check") == 0) {
      options.wireCheck = false;
    } else if (std::strcmp(argument, "--smoke") == 0) {
      options.smoke = true;
    } else {
      // kept never passes i, so this overwrites just slots that were already read.
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return options;
}

const char* optionsHelp() {
  return "vela-bench flags (besides the --benchmark_* ones):\n"
         "  --pool-threads=N    size cpprestsdk's pool before first use (default: its own, 40)\n"
         "  --phase-ms=N        B5: length of one measured phase (250)\n"
         "  --phase-rounds=N    B5: phases per side (6)\n"
         "  --answer-threads=N  threads of the answer server process (4)\n"
         "  --no-heap-count     skip the extra pairs that measure heap (B2 to B4)\n"
         "  --no-wire-check     skip the proof that the baselines send the library's bytes\n"
         "  --server=PATH       B6: the velatable-server program\n"
         "  --cli=PATH          B6: the velatable program\n"
         "  --smoke             B6 with small sizes\n"
         "  --report=PATH       write the findings, tab-separated, for scripts/bench\n";
}

}  // namespace bench
}  // namespace vela
