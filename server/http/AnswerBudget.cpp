#include "http/AnswerBudget.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "http/KeyFields.h"
#include "protocol/BodyOwner.h"
#include "protocol/Limits.h"
#include "protocol/ServiceError.h"

namespace vela {
namespace server {
namespace {

// A metered read's first room: a page of a thousand rows of a few hundred
// bytes each, so most reads never grow.
constexpr std::size_t kFirstMeteredClaim = std::size_t{1} << 20;
// A read that is not metered makes small answers only.
constexpr std::size_t kSmallReadClaim = 64 * 1024;
// What an answer holds beside its rows: the envelope, the paging.
constexpr std::size_t kAnswerFrame = 64 * 1024;

}  // namespace

struct AnswerBudget::Waiter {
  Waiter(const boost::asio::any_io_executor& executor, std::string sharer, std::size_t bytes,
         std::function<void(Claim)> then)
      : executor(executor), timer(executor), sharer(std::move(sharer)), bytes(bytes),
        then(std::move(then)) {}

  boost::asio::any_io_executor executor;
  boost::asio::steady_timer timer;
  std::string sharer;
  std::size_t bytes;
  std::function<void(Claim)> then;
  bool settled = false;  // under the budget's mutex
};

std::size_t AnswerBudget::largestClaim() { return 2 * limits::kAnswerBytes; }

AnswerBudget::AnswerBudget(std::size_t bytes)
    : BodyBudget(bytes), share_(std::max(bytes / 4, std::min(bytes, largestClaim()))) {}

AnswerBudget::Claim::Claim(Claim&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      sharer_(std::move(other.sharer_)),
      room_(std::move(other.room_)),
      counted_(std::exchange(other.counted_, 0)),
      wanted_(std::exchange(other.wanted_, 0)) {}

AnswerBudget::Claim& AnswerBudget::Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    sharer_ = std::move(other.sharer_);
    room_ = std::move(other.room_);
    counted_ = std::exchange(other.counted_, 0);
    wanted_ = std::exchange(other.wanted_, 0);
  }
  return *this;
}

void AnswerBudget::Claim::reached(std::size_t answerBytes) {
  if (!budget_) return;
  const std::size_t most = std::min(largestClaim(), budget_->share_);
  const std::size_t need = std::min(most, 2 * answerBytes + kAnswerFrame);
  if (need <= room_.bytes()) return;
  // Grown by doubling, so a large answer grows a few times only.
  const std::size_t to = std::min(most, std::max(need, 2 * room_.bytes()));
  if (budget_->grow(*this, to)) return;
  wanted_ = to;
  throw tooLarge(noAnswerRoomMessage(*budget_));
}

void AnswerBudget::Claim::sent(std::size_t answerBytes) {
  if (!budget_) return;
  {
    std::lock_guard<std::mutex> lock(budget_->mutex_);
    std::size_t& mine = budget_->held_[sharer_];
    mine = mine - counted_ + answerBytes;
    counted_ = answerBytes;
  }
  room_.release();  // wakes the waiters
}

void AnswerBudget::Claim::release() {
  AnswerBudget* budget = std::exchange(budget_, nullptr);
  if (!budget) return;
  budget->uncount(sharer_, std::exchange(counted_, 0));
  if (room_) {
    room_.release();  // wakes the waiters
  } else {
    budget->wake();
  }
}

void AnswerBudget::uncount(const std::string& sharer, std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = held_.find(sharer);
  if (entry == held_.end()) return;
  entry->second -= std::min(entry->second, bytes);
  if (entry->second == 0) held_.erase(entry);
}

AnswerBudget::Claim AnswerBudget::tryClaim(const std::string& sharer, std::size_t bytes) {
  auto entry = held_.find(sharer);
  const std::size_t mine = entry == held_.end() ? 0 : entry->second;
  if (mine > share_ || bytes > share_ - mine) return {};
  Reservation room = reserve(bytes);
  if (!room) return {};
  if (entry == held_.end()) {
    held_.emplace(sharer, bytes);
  } else {
    entry->second += bytes;
  }
  return Claim(this, sharer, std::move(room));
}

bool AnswerBudget::grow(Claim& claim, std::size_t to) {
  const std::size_t more = to - claim.room_.bytes();
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t& mine = held_[claim.sharer_];
  if (mine > share_ || more > share_ - mine) return false;
  if (!claim.room_.extend(more)) return false;
  mine += more;
  claim.counted_ += more;
  return true;
}

void AnswerBudget::claim(const boost::asio::any_io_executor& executor, std::string sharer,
                         std::size_t bytes, Clock::time_point deadline,
                         std::function<void(Claim)> then) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (Claim room = tryClaim(sharer, bytes); room || Clock::now() >= deadline) {
    lock.unlock();
    return then(std::move(room));
  }
  auto waiter = std::make_shared<Waiter>(executor, std::move(sharer), bytes, std::move(then));
  waiting_.push_back(waiter);
  waiters_.fetch_add(1, std::memory_order_seq_cst);
  waiter->timer.expires_at(deadline);
  waiter->timer.async_wait([this, waiter](boost::system::error_code) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (waiter->settled) return;
    waiter->settled = true;
    waiting_.remove(waiter);
    waiters_.fetch_sub(1, std::memory_order_relaxed);
    lock.unlock();
    waiter->then(Claim());
  });
  lock.unlock();
  // Bytes given back between the try and the count of waiters found none
  // waiting: look again now that this one is counted.
  wake();
}

void AnswerBudget::freed() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (waiters_.load(std::memory_order_seq_cst) != 0) wake();
}

void AnswerBudget::wake() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::vector<std::pair<std::shared_ptr<Waiter>, Claim>> granted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto waiter = waiting_.begin(); waiter != waiting_.end();) {
      Claim room = tryClaim((*waiter)->sharer, (*waiter)->bytes);
      if (!room) {
        ++waiter;
        continue;
      }
      (*waiter)->settled = true;
      granted.emplace_back(*waiter, std::move(room));
      waiter = waiting_.erase(waiter);
      waiters_.fetch_sub(1, std::memory_order_relaxed);
    }
  }
  for (auto& [waiter, room] : granted) {
    boost::asio::post(waiter->executor, [waiter = waiter, room = std::move(room)]() mutable {
      waiter->timer.cancel();
      waiter->then(std::move(room));
    });
  }
}

std::size_t AnswerBudget::heldBy(const std::string& sharer) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = held_.find(sharer);
  return entry == held_.end() ? 0 : entry->second;
}

std::size_t firstReadClaim(AnswerSize size) {
  switch (size) {
    case AnswerSize::Small:
      return kSmallReadClaim;
    case AnswerSize::Metered:
      return kFirstMeteredClaim;
    case AnswerSize::Large:
      return AnswerBudget::largestClaim();
  }
  return AnswerBudget::largestClaim();
}

std::string answerSharer(const HttpRequest& request, const RouteResult& routed, bool withKeys) {
  if (withKeys) return "key " + std::string(toStd(request[kKeyIdField]));
  if (routed.request.queryOwner) return "owner " + *routed.request.queryOwner;
  // The body's owner; a body without one is refused when it is read, and
  // shares the room of every other such body until then.
  const std::optional<std::string> owner = bodyOwner(request.body(), OwnerRead::UpToOwner);
  return owner ? "owner " + *owner : "owner";
}

std::string noAnswerRoomMessage(const AnswerBudget& budget) {
  // Whole MiB, rounded down.
  return "the service holds as many answers as its budget of " +
         std::to_string(budget.limit() / (1024 * 1024)) + " MiB allows; try again later";
}

}  // namespace server
}  // namespace vela
