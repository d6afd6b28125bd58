#include "http/BodyBudget.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "protocol/Limits.h"

namespace vela {
namespace server {

BodyBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      holder_(std::move(other.holder_)) {}

BodyBudget::Reservation& BodyBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    holder_ = std::move(other.holder_);
  }
  return *this;
}

void BodyBudget::Reservation::release() {
  BodyBudget* budget = std::exchange(budget_, nullptr);
  if (!budget) return;
  budget->giveBack(std::exchange(bytes_, 0), holder_);
  budget->freed();
}

bool BodyBudget::Reservation::extend(std::size_t more) {
  if (!budget_ || !budget_->take(more, holder_)) return false;
  bytes_ += more;
  return true;
}

BodyBudget::Reservation BodyBudget::reserve(std::size_t bytes) { return reserve(bytes, {}); }

BodyBudget::Reservation BodyBudget::hold(std::size_t bytes) {
  used_.fetch_add(bytes, std::memory_order_relaxed);
  return Reservation(this, bytes, {});
}

BodyBudget::Reservation BodyBudget::reserve(std::size_t bytes, const std::string& holder) {
  if (!take(bytes, holder)) return {};
  return Reservation(this, bytes, holder);
}

std::size_t BodyBudget::holderShare() const {
  // Never less than one largest body.
  return std::max(limit_ / kHolderShareDivisor, limits::kBodyBytes);
}

bool BodyBudget::take(std::size_t bytes, const std::string& holder) {
  // A named holder's share is counted under the lock; bytes of no holder
  // only against the whole.
  std::unique_lock<std::mutex> lock(holdersMutex_, std::defer_lock);
  std::size_t held = 0;
  if (!holder.empty()) {
    lock.lock();
    const auto found = holders_.find(holder);
    if (found != holders_.end()) held = found->second;
  }
  std::size_t used = used_.load(std::memory_order_relaxed);
  do {
    if (used > limit_ || bytes > limit_ - used) return false;
    const bool pastHalf = used + bytes > limit_ / 2;
    if (!holder.empty() && pastHalf && held + bytes > holderShare()) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  if (!holder.empty()) holders_[holder] = held + bytes;
  return true;
}

void BodyBudget::giveBack(std::size_t bytes, const std::string& holder) {
  if (!holder.empty()) {
    const std::lock_guard<std::mutex> lock(holdersMutex_);
    const auto found = holders_.find(holder);
    if (found != holders_.end() && (found->second -= bytes) == 0) holders_.erase(found);
  }
  used_.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace server
}  // namespace vela
