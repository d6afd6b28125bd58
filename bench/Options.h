// The program's own flags, taken out of argv before the benchmark library
// reads the rest (--benchmark_filter, --benchmark_min_time, ...).
#pragma once

#include <string>

namespace vela {
namespace bench {

struct Options {
  // cpprestsdk's pool size, set before its first use; 0 keeps its default.
  int poolThreads = 0;
  bool countHeap = true;
  bool wireCheck = true;
  bool smoke = false;
  double phaseSeconds = 0.25;
  int phaseRounds = 6;
  int answerThreads = 4;
  std::string reportPath;
  std::string serverProgram;
  std::string cliProgram;
};

// Throws std::invalid_argument for a malformed value of one of our flags.
Options takeOptions(int& argc, char** argv);

const char* optionsHelp();

}  // namespace bench
}  // namespace vela
