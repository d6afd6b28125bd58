#include "ProcessMemory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace vela {
namespace bench {

ProcessMemory readProcessMemory(pid_t pid) {
  ProcessMemory memory;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string name;
    std::size_t kib = 0;
    fields >> name >> kib;
    if (name == "VmRSS:") memory.residentKiB = kib;
    if (name == "VmHWM:") memory.peakKiB = kib;
  }
  return memory;
}

}  // namespace bench
}  // namespace vela
