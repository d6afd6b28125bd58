// Gives freed memory back to the system. The allocator keeps what a burst
// freed (thousands of TLS connections, large answers) in its arenas, where
// it stays resident: after a handshake flood the process kept its peak for
// good. Every kPeriod a thread of its own asks how much free memory the
// arenas hold and, past kSlack, trims them (malloc_trim), so that memory
// returns within a period or two of the burst's end. A quiet process is
// not trimmed at all. Thread-safe; stopped by stop() or the destructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace vela {
namespace server {

class MemoryTrimmer {
 public:
  static constexpr std::chrono::seconds kPeriod{5};
  static constexpr std::size_t kSlack = 32 * 1024 * 1024;

  MemoryTrimmer() = default;
  ~MemoryTrimmer();
  MemoryTrimmer(const MemoryTrimmer&) = delete;
  MemoryTrimmer& operator=(const MemoryTrimmer&) = delete;

  void start();
  // From any thread, more than once; returns at once.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace server
}  // namespace vela
