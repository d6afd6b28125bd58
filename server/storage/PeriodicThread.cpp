#include "storage/PeriodicThread.h"

#include <utility>

namespace vela {
namespace server {

PeriodicThread::PeriodicThread(std::chrono::milliseconds period, First first, std::function<void()> turn)
    : period_(period), turn_(std::move(turn)), thread_([this, first] { loop(first); }) {}

PeriodicThread::~PeriodicThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void PeriodicThread::loop(First first) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (first == First::AfterAPeriod && wake_.wait_for(lock, period_, [this] { return stopping_; })) return;
  while (!stopping_) {
    lock.unlock();
    turn_();
    lock.lock();
    wake_.wait_for(lock, period_, [this] { return stopping_; });
  }
}

}  // namespace server
}  // namespace vela
