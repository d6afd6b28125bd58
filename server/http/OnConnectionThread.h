// Brings a completion back to the thread of the connection it belongs to.
// A handler's respond may run on any thread; what it does next (write on the
// stream, call the exchange's done) must happen on the connection's own
// io_context, which this keeps alive (as outstanding work) until then.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <memory>
#include <utility>

#include "http/HttpTypes.h"
#include "http/RequestHandler.h"

namespace vela {
namespace server {

// A Respond that hands the response to next on the stream's executor. next
// runs there exactly once, never inline on the thread that responded: the
// I/O thread that asked may be the one responding (a synchronous service),
// and the stack it unwinds must not be the one that writes.
template <class Next>
RequestHandler::Respond onConnectionThread(HttpStream& stream, Next next) {
  auto guard = boost::asio::make_work_guard(stream.get_executor());
  // std::function wants a copyable target; the state is shared and used once.
  auto state = std::make_shared<std::pair<decltype(guard), Next>>(std::move(guard), std::move(next));
  return [state](HttpResponse response) {
    auto executor = state->first.get_executor();
    boost::asio::post(executor, [state, response = std::move(response)]() mutable {
      Next next = std::move(state->second);
      state->first.reset();
      next(std::move(response));
    });
  };
}

}  // namespace server
}  // namespace vela
