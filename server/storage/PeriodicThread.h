// A thread of its own that runs one turn of some background work every
// period, from its construction to its destruction. The destructor wakes a
// thread that waits and returns once the turn under way has ended, so an
// owner that declares it as its last member stops it before anything the
// turn uses is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vela {
namespace server {

class PeriodicThread {
 public:
  enum class First { AtOnce, AfterAPeriod };

  PeriodicThread(std::chrono::milliseconds period, First first, std::function<void()> turn);
  ~PeriodicThread();
  PeriodicThread(const PeriodicThread&) = delete;
  PeriodicThread& operator=(const PeriodicThread&) = delete;

 private:
  void loop(First first);

  const std::chrono::milliseconds period_;
  const std::function<void()> turn_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace server
}  // namespace vela
