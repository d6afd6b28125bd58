// The bounds and time-outs of the HTTP side, each an option with its default
// (docs/protocol.md, "Limits of the HTTP side"). The messages that name a
// bound are made from these numbers.
#pragma once

#include <chrono>
#include <cstddef>

namespace vela {
namespace server {

struct HttpLimits {
  // Open connections at once. At the limit a new connection closes the
  // oldest idle one of its I/O thread; with none idle it is answered 503.
  std::size_t maxConnections = 10000;
  // Request bodies held in memory at once, all connections together. A
  // request whose body does not fit is answered 503 before it is read.
  std::size_t bodyBudgetBytes = std::size_t{256} * 1024 * 1024;
  // Answer bytes held in memory at once, all connections together, from
  // when an answer is made until it is written (http/AnswerBudget.h).
  std::size_t answerBudgetBytes = std::size_t{512} * 1024 * 1024;
  // How long a request that may make a large answer waits for room in that
  // budget; then 503.
  std::chrono::milliseconds answerWait = std::chrono::seconds(2);
  // A request's header, request line included; beyond it 431.
  std::size_t headerBytes = 64 * 1024;
  // For the next request's header on an open connection.
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
  // For a whole body, once its header has been read.
  std::chrono::milliseconds bodyTimeout = std::chrono::seconds(60);
  // For a whole answer (each write of a trickled one).
  std::chrono::milliseconds writeTimeout = std::chrono::seconds(60);
  // For a whole TLS handshake; a connection in its handshake is idle.
  std::chrono::milliseconds handshakeTimeout = std::chrono::seconds(10);
  // Reading and discarding what a refused client still sends.
  std::chrono::milliseconds drainTimeout = std::chrono::seconds(2);
};

}  // namespace server
}  // namespace vela
