// Brings a completion back to the thread of the connection it belongs to.
// A service's answer may arrive on any thread (the database's writer); what
// is done with it next (send it, call the exchange's done) must happen on the
// connection's own io_context, which this keeps alive (as outstanding work)
// until then.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <memory>
#include <utility>

#include "http/HttpTypes.h"

namespace vela {
namespace server {

// A callable that hands its value to next on the stream's executor. next
// runs there exactly once, never inline on the thread that called: the I/O
// thread that asked may be the one answering (a synchronous service), and
// the stack it unwinds must not be the one that writes.
template <class Value, class Next>
std::function<void(Value)> onConnectionThread(HttpStream& stream, Next next) {
  auto guard = boost::asio::make_work_guard(stream.get_executor());
  // std::function wants a copyable target; the state is shared and used once.
  auto state = std::make_shared<std::pair<decltype(guard), Next>>(std::move(guard), std::move(next));
  return [state](Value value) {
    auto executor = state->first.get_executor();
    boost::asio::post(executor, [state, value = std::move(value)]() mutable {
      Next next = std::move(state->second);
      state->first.reset();
      next(std::move(value));
    });
  };
}

}  // namespace server
}  // namespace vela
