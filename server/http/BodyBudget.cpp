#include "http/BodyBudget.h"

#include <utility>

namespace vela {
namespace server {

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
  BodyBudget* budget = std::exchange(budget_, nullptr);
  if (!budget) return;
  budget->used_.fetch_sub(std::exchange(bytes_, 0), std::memory_order_relaxed);
  budget->freed();
}

bool BodyBudget::Reservation::grow(std::size_t more) {
  if (!budget_) return false;
  Reservation extra = budget_->reserve(more);
  if (!extra) return false;
  bytes_ += std::exchange(extra.bytes_, 0);
  extra.budget_ = nullptr;
  return true;
}

BodyBudget::Reservation BodyBudget::reserve(std::size_t bytes) {
  std::size_t used = used_.load(std::memory_order_relaxed);
  do {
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
