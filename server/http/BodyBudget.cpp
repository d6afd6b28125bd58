/*
 * Counts bytes against a limit in one atomic number, which each Reservation lowers again when it
 * is released or destroyed.
 */
#include "http/BodyBudget.h"

#include <utility>

namespace vela {
namespace server {

// Emptying the source keeps the same bytes from being given back twice.
BodyBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

BodyBudget::Reservation& BodyBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void BodyBudget::Reservation::release() {
  if (budget_) budget_->used_.fetch_sub(bytes_, std::memory_order_relaxed);
  // Clearing makes a second release, such as the destructor's, do nothing.
  budget_ = nullptr;
  bytes_ = 0;
}

BodyBudget::Reservation BodyBudget::reserve(std::size_t bytes) {
  std::size_t used = used_.load(std::memory_order_relaxed);
  do {
    // Written without used + bytes, which could wrap around. The first test is needed because hold
    // can push used past the limit, and limit_ - used would then wrap.
    if (used > limit_ || bytes > limit_ - used) return {};
  } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return Reservation(this, bytes);
}

BodyBudget::Reservation BodyBudget::hold(std::size_t bytes) {
  used_.fetch_add(bytes, std::memory_order_relaxed);
  return Reservation(this, bytes);
}

}  // namespace server
}  // namespace vela
