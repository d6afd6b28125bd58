// The kit's scripted service, with fixed answers by path, in a child process, so that the client's process CPU time
// is the client's alone. Must be started before this process makes any
// thread (before any cpprestsdk use): the child runs on a copy of the memory.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "ScriptedService.h"

namespace vela {
namespace bench {

class ChildAnswerServer {
 public:
  // Forks; the child serves `answers` on `threads` threads, on 127.0.0.1 and
  // up to `extraAddresses` more loopback addresses, recording nothing, until
  // this object is destroyed or this process ends. Throws
  // std::runtime_error when the child does not come up.
  ChildAnswerServer(const testing::PathAnswers& answers, int threads, int extraAddresses);
  // Closes the child's control pipe, which ends it, and reaps it.
  ~ChildAnswerServer();
  ChildAnswerServer(const ChildAnswerServer&) = delete;
  ChildAnswerServer& operator=(const ChildAnswerServer&) = delete;

  uint16_t port() const { return port_; }
  int addressCount() const { return addressCount_; }

 private:
  pid_t pid_ = -1;
  int controlFd_ = -1;
  uint16_t port_ = 0;
  int addressCount_ = 0;
};

}  // namespace bench
}  // namespace vela
