#include "http/ReadPool.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

namespace vela {
namespace server {
namespace {

// Linux keeps a nice value per thread: this sets the calling thread's only.
// Raising it needs no privilege. A failure leaves the thread as it was:
// reads are then only less polite.
void lowerPriority(int nice) {
  if (nice <= 0) return;
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, 0);
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, 0, std::min(now + nice, 19));
}

}  // namespace

ReadPool::ReadPool(std::size_t threads, int nice)
    : context_(static_cast<int>(threads)), work_(boost::asio::make_work_guard(context_)) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this, nice] {
      lowerPriority(nice);
      context_.run();
    });
  }
}

ReadPool::~ReadPool() {
  work_.reset();
  for (std::thread& thread : threads_) thread.join();
}

}  // namespace server
}  // namespace vela
