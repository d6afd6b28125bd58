// The process-wide budget of answer bytes held in memory (the option
// --max-answer-memory, HttpLimits::answerBudgetBytes). Every answer counts
// from when it is handed to its connection until it is written; an answer
// that may be large claims room before it is made, waiting a bounded time
// (HttpLimits::answerWait) for it, and is refused 503 when none comes:
//
//   - a service read claims twice the largest answer it can make while it
//     is made (on the read pool), then holds the bytes it came to;
//   - the explorer's traffic listing and the fault rules' listing claim the
//     most their page holds.
//
// So many clients that ask for large answers and do not read them hold the
// budget and no more; the rest wait or are refused.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "http/BodyBudget.h"
#include "http/HttpConnection.h"

namespace vela {
namespace server {

using AnswerBudget = BodyBudget;

// Calls then, on the connection's thread, with a reservation of bytes once
// they fit, or with an empty one when they have not fitted within wait.
void claimAnswerRoom(HttpConnection& connection, AnswerBudget& budget, std::size_t bytes,
                     std::chrono::milliseconds wait,
                     std::function<void(AnswerBudget::Reservation)> then);

// The message of the 503 (code "too large") of a request that found no room
// in the budget.
std::string noAnswerRoomMessage(const AnswerBudget& budget);

}  // namespace server
}  // namespace vela
