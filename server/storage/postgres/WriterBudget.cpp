/*
 * Admits a writer thread only while fewer than the current share are writing, with one mutex over
 * the share, the count and the stop flag. A thread writes between enter and leave; instancesNow
 * resizes the share after a recount, and stop turns the waiters away.
 */
#include "storage/postgres/WriterBudget.h"

#include <algorithm>

namespace vela {
namespace server {
namespace pg {

WriterBudget::WriterBudget(std::size_t fixedWriters)
    : fixed_(fixedWriters),
      share_(fixedWriters ? fixedWriters : kSharedBudget),
      nextCount_(std::chrono::steady_clock::now()) {}

bool WriterBudget::enter() {
  std::unique_lock<std::mutex> lock(mutex_);
  turn_.wait(lock, [this] { return stopped_ || writing_ < share_; });
  if (stopped_) return false;
  ++writing_;
  return true;
}

// Only for a thread whose enter returned true: writing_ is unsigned and would wrap below zero.
void WriterBudget::leave() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --writing_;
  }
  turn_.notify_one();
}

void WriterBudget::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  turn_.notify_all();
}

bool WriterBudget::recountDue() {
  if (fixed_) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (now < nextCount_) return false;
  nextCount_ = now + kRecount;
  return true;
}

void WriterBudget::instancesNow(std::size_t instances) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Of 8, 3 instances get 2 each; 20 would get 0, so 1 is the least. A count of 0 is taken as 1,
    // which avoids dividing by zero.
    share_ = std::max<std::size_t>(1, kSharedBudget / std::max<std::size_t>(1, instances));
  }
  turn_.notify_all();
}

std::size_t WriterBudget::share() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return share_;
}

}  // namespace pg
}  // namespace server
}  // namespace vela
