/*
 * Reads a process's memory and processor use from Linux's /proc text files. Each call opens the
 * file afresh, so two calls give two separate readings.
 */
#include "ProcessUsage.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace vela {
namespace testing {

ProcessMemory readProcessMemory(pid_t pid) {
  ProcessMemory memory;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string name;
    std::size_t kib = 0;
    // A second word that is not a number, as in the "State:" line, leaves kib at 0.
    fields >> name >> kib;
    if (name == "VmRSS:") memory.residentKiB = kib;
    if (name == "VmHWM:") memory.peakKiB = kib;
  }
  return memory;
}

double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in parentheses and may hold blanks.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // The last parenthesis is sought because the name may hold one itself. Skipping it and the blank
  // starts the text at field 3.
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int field = 3; field < 14; ++field) fields >> skip;  // state ... cmajflt
  double user = 0, system = 0;
  fields >> user >> system;
  // Both times are in clock ticks: at 100 ticks a second, 250 and 50 make 3 seconds.
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace testing
}  // namespace vela
