// A child process started from a program file, with a pipe to its standard
// input and one from its standard output, so that a test can tell it to go
// ahead and can wait for its end with a bound instead of sleeping.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vela {
namespace testing {

class ChildProcess {
 public:
  // Starts program with the arguments (argv[0] is program) and the parent's
  // environment plus extraEnvironment ("NAME=value" each, replacing a
  // variable of that name). Throws std::runtime_error when it cannot start.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& extraEnvironment = {});
  // Kills and reaps a child that is still running.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes one byte to the child's standard input.
  bool sendByte();
  // The raw wait status once the child has ended, or nullopt when it was
  // still running after bound (it is then killed).
  std::optional<int> waitForExit(std::chrono::milliseconds bound);
  // Whether the child has ended, without waiting.
  bool hasEnded();

 private:
  pid_t pid_ = -1;  // -1 once reaped
  std::optional<int> status_;
  int toChild_ = -1;
  int fromChild_ = -1;
};

// "exited with 3", "killed by signal 11 (Segmentation fault)", ...
std::string describeWaitStatus(int status);

}  // namespace testing
}  // namespace vela
