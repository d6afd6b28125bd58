// The resident memory of another process, from /proc/PID/status.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vela {
namespace bench {

struct ProcessMemory {
  std::size_t residentKiB = 0;  // VmRSS
  std::size_t peakKiB = 0;      // VmHWM
};

// Zeros when the process is gone or unreadable.
ProcessMemory readProcessMemory(pid_t pid);

}  // namespace bench
}  // namespace vela
