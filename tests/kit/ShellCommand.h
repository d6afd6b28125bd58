// A shell command line run to its end, for tests that drive a tool or a
// script: what it printed and how it exited. Only for command lines made of
// the test's own paths and words.
#pragma once

#include <string>

namespace vela {
namespace testing {

struct CommandRun {
  int status = -1;     // the exit status; 128 + the signal when a signal ended it
  std::string output;  // standard output and standard error together
};

CommandRun runCommand(const std::string& line);

}  // namespace testing
}  // namespace vela
