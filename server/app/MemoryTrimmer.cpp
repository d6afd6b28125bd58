#include "app/MemoryTrimmer.h"

#include <malloc.h>

namespace vela {
namespace server {

MemoryTrimmer::~MemoryTrimmer() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void MemoryTrimmer::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!thread_.joinable() && !stopping_) thread_ = std::thread([this] { run(); });
}

void MemoryTrimmer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

void MemoryTrimmer::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, kPeriod, [this] { return stopping_; })) {
    lock.unlock();
    // fordblks: the free bytes in the arenas, mapped but unused.
    if (mallinfo2().fordblks > kSlack) malloc_trim(0);
    lock.lock();
  }
}

}  // namespace server
}  // namespace vela
