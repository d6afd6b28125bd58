/*
 * Gets room in the answer budget for a caller, polling for a bounded time when there is none.
 * claimAnswerRoom tries once at once and otherwise leaves a WaitingClaim on the connection's
 * executor, which retries by timer until the bytes fit or the deadline passes. Either way then is
 * called with the reservation, empty on failure.
 */
#include "http/AnswerBudget.h"

#include <boost/asio/steady_timer.hpp>
#include <memory>


namespace vela {
namespace server {
namespace {

using Clock = std::chrono::steady_clock;
// How often a waiting claim looks again: room comes back as answers are
// written, which no one announces.
constexpr auto kRetryEvery = std::chrono::milliseconds(5);

// Owned by the handler of its pending timer, so it lives exactly as long as it waits.
struct WaitingClaim : std::enable_shared_from_this<WaitingClaim> {
  WaitingClaim(HttpConnection& connection, AnswerBudget& budget, std::size_t bytes,
               Clock::time_point deadline, std::function<void(AnswerBudget::Reservation)> then)
      : timer(connection.stream().get_executor()),
        budget(budget),
        bytes(bytes),
        deadline(deadline),
        then(std::move(then)) {}

  void tryAgain() {
    AnswerBudget::Reservation room = budget.reserve(bytes);
    // The deadline is checked after the attempt, so a last try is made even when it has passed: a
    // wait of 12 ms ends at about 15 ms, on the third retry.
    if (room || Clock::now() >= deadline) return then(std::move(room));
    timer.expires_after(kRetryEvery);
    timer.async_wait([self = shared_from_this()](boost::system::error_code) { self->tryAgain(); });
  }

  boost::asio::steady_timer timer;
  AnswerBudget& budget;
  std::size_t bytes;
  Clock::time_point deadline;
  std::function<void(AnswerBudget::Reservation)> then;
};

}  // namespace

void claimAnswerRoom(HttpConnection& connection, AnswerBudget& budget, std::size_t bytes,
                     std::chrono::milliseconds wait,
                     std::function<void(AnswerBudget::Reservation)> then) {
  // Without a positive wait the caller hears the result at once, before this returns.
  if (AnswerBudget::Reservation room = budget.reserve(bytes); room || wait.count() <= 0) {
    return then(std::move(room));
  }
  auto claim = std::make_shared<WaitingClaim>(connection, budget, bytes, Clock::now() + wait,
                                              std::move(then));
  claim->timer.expires_after(kRetryEvery);
  claim->timer.async_wait([claim](boost::system::error_code) { claim->tryAgain(); });
}

std::string noAnswerRoomMessage(const AnswerBudget& budget) {
  // Whole MiB, rounded down.
  return "the service holds as many answers as its budget of " +
         std::to_string(budget.limit() / (1024 * 1024)) + " MiB allows; try again later";
}

}  // namespace server
}  // namespace vela
