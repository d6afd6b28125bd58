/*
 * Runs a shell line through popen, drains its output, and only then lets pclose wait for the exit
 * status.
 */
#include "ShellCommand.h"

#include <sys/wait.h>

#include <cstdio>

namespace vela {
namespace testing {

CommandRun runCommand(const std::string& line) {
  CommandRun run;
  FILE* pipe = ::popen((line + " 2>&1").c_str(), "r");
  // A failed popen returns the defaults: status -1 and no output.
  if (!pipe) return run;
  char buffer[4096];
  std::size_t read;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, read);
  const int status = ::pclose(pipe);
  // An exit with 3 gives 3; death by signal 9 gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace testing
}  // namespace vela
