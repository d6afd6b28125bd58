// The process-wide budget of answer bytes held in memory (the option
// --max-answer-memory, HttpLimits::answerBudgetBytes). Every answer counts
// from when it is handed to its connection until it is written; an answer
// that may be large claims room before it is made:
//
//   - a service read claims a first room (Claim), which grows as the rows of
//     its answer are measured (twice their bytes: the rows as read, then the
//     answer text). A read whose claim cannot grow stops, gives its room
//     back and claims the room it was growing to, then runs again; once
//     sent, its answer holds its own bytes;
//   - the explorer's traffic listing and the fault rules' listing claim the
//     most their page holds.
//
// A claim that does not fit waits, woken whenever bytes come back, until its
// deadline (HttpLimits::answerWait), and is then refused 503.
//
// Each sharer (a key; the owner a request names where keys are off) holds at
// most share() of the budget, its answers being made and those sent and not
// yet taken together: one that asks for many large answers and does not read
// them waits for its own room while the others are served.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/BodyBudget.h"
#include "http/HttpConnection.h"
#include "service/AnswerMeter.h"
#include "service/Router.h"

namespace vela {
namespace server {

class AnswerBudget : public BodyBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // The most a read claims: twice the largest answer.
  static std::size_t largestClaim();

  explicit AnswerBudget(std::size_t bytes);

  // A quarter of the budget, but at least the largest claim (or the whole
  // budget when that is smaller).
  std::size_t share() const { return share_; }

  // Room for one read's answer, counted against the budget and its sharer's
  // share. Meters the read it is set for (MeteredReads): reached() grows the
  // room, or throws once it cannot, and ranOut() then says so.
  class Claim final : public AnswerMeter {
   public:
    Claim() = default;
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    ~Claim() { release(); }

    explicit operator bool() const { return budget_ != nullptr; }
    std::size_t bytes() const { return room_.bytes(); }

    void reached(std::size_t answerBytes) override;
    // The read stopped for want of room; wanted() is what to claim next.
    bool ranOut() const { return wanted_ != 0; }
    std::size_t wanted() const { return wanted_; }

    // The answer, of answerBytes, is handed to its connection, which holds
    // its bytes in the budget from now on; the sharer's share still counts
    // them until release.
    void sent(std::size_t answerBytes);
    void release();

   private:
    friend class AnswerBudget;
    Claim(AnswerBudget* budget, std::string sharer, Reservation room)
        : budget_(budget), sharer_(std::move(sharer)), room_(std::move(room)),
          counted_(room_.bytes()) {}

    AnswerBudget* budget_ = nullptr;
    std::string sharer_;
    Reservation room_;     // in the budget
    std::size_t counted_ = 0;  // in the sharer's share
    std::size_t wanted_ = 0;
  };

  // Calls then on executor with a claim of bytes for sharer once they fit,
  // or with an empty claim once deadline has passed. then runs inline when
  // the claim is settled at once.
  void claim(const boost::asio::any_io_executor& executor, std::string sharer, std::size_t bytes,
             Clock::time_point deadline, std::function<void(Claim)> then);

  // What a sharer holds now, for the metrics and tests.
  std::size_t heldBy(const std::string& sharer) const;
  // Claims waiting for room now.
  std::size_t waiting() const { return waiters_.load(std::memory_order_relaxed); }

 private:
  struct Waiter;

  void freed() override;
  // With mutex_ held.
  Claim tryClaim(const std::string& sharer, std::size_t bytes);
  bool grow(Claim& claim, std::size_t to);
  void uncount(const std::string& sharer, std::size_t bytes);
  // Grants every waiter that fits now, in the order they came.
  void wake();

  const std::size_t share_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> held_;
  std::list<std::shared_ptr<Waiter>> waiting_;
  std::atomic<std::size_t> waiters_{0};
};

// The room a service read claims before it runs: a first room for a read
// whose answer is metered as it is made, the most it can answer for the
// others; 0 for a request that makes no large answer.
std::size_t firstReadClaim(AnswerSize size);

// Who a read's answer counts against: its key's id with keys on, else the
// owner the request names (in its query, or its body).
std::string answerSharer(const HttpRequest& request, const RouteResult& routed, bool withKeys);

// The message of the 503 (code "too large") of a request that found no room
// in the budget.
std::string noAnswerRoomMessage(const AnswerBudget& budget);

}  // namespace server
}  // namespace vela
