// One request on an open connection: answer it and deliver the answer. This
// is the seam for shaping what a client sees on the wire: the default
// (WholeAnswerExchange) writes the handler's response whole; with
// --enable-fault-injection, FaultInjectingExchange takes its place and
// delays, trickles, cuts or resets as scripted.
#pragma once

#include <functional>

#include "http/HttpTypes.h"

namespace vela {
namespace server {

class Exchange {
 public:
  // keepConnection false: the connection is closed after the exchange.
  using Done = std::function<void(bool keepConnection)>;

  virtual ~Exchange() = default;

  // Called on the connection's I/O thread. The stream stays open and usable
  // until done is called, which must happen exactly once, on that thread
  // (the completion of an operation on the stream runs there; a handler's
  // answer is brought back there by onConnectionThread). The stream
  // carries a write deadline already; an exchange that waits on purpose
  // sets its own.
  virtual void serve(HttpStream& stream, HttpRequest request, Done done) = 0;
};

}  // namespace server
}  // namespace vela
