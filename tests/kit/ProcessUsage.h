// What another process (a server under test or benchmark) has used so far,
// read from /proc/PID.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vela {
namespace testing {

struct ProcessMemory {
  std::size_t residentKiB = 0;  // VmRSS
  std::size_t peakKiB = 0;      // VmHWM
};

// Zeros when the process is gone or unreadable.
ProcessMemory readProcessMemory(pid_t pid);
// User plus system CPU seconds; 0 when the process is gone or unreadable.
double cpuSeconds(pid_t pid);

}  // namespace testing
}  // namespace vela
