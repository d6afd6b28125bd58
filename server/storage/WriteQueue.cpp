#include "storage/WriteQueue.h"

#include <algorithm>

namespace vela {
namespace server {

void WriteQueue::Unit::complete(std::exception_ptr outcome) noexcept {
  try {
    done(std::move(outcome));
  } catch (...) {
  }
}

void WriteQueue::push(Unit unit) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    units_.push_back(std::move(unit));
  }
  counters_.queuedUnits.fetch_add(1, std::memory_order_relaxed);
  queued_.notify_one();
}

bool WriteQueue::take(std::vector<Unit>& into, std::size_t most, std::size_t mostBytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  queued_.wait(lock, [this] { return stopping_ || !units_.empty(); });
  if (units_.empty()) return false;
  std::size_t taken = 0;
  std::size_t bytes = 0;
  for (; taken < most && !units_.empty(); ++taken) {
    const std::size_t next = units_.front().bytes;
    if (taken > 0 && next > mostBytes - std::min(bytes, mostBytes)) break;
    bytes += next;
    into.push_back(std::move(units_.front()));
    units_.pop_front();
  }
  counters_.queuedUnits.fetch_sub(static_cast<int64_t>(taken), std::memory_order_relaxed);
  return true;
}

void WriteQueue::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a writer about to sleep cannot miss the wakeup.
    stopping_ = true;
  }
  queued_.notify_all();
}

}  // namespace server
}  // namespace vela
