// An HTTP service inside the test process, on 127.0.0.1 and a port the
// system picks. It records every request and answers each with the next
// scripted answer, or with the default answer once the script is used up.
// The network runs on one thread of its own; every member may be called from
// any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RecordedRequest.h"
#include "ScriptedAnswer.h"

namespace vela {
namespace testing {

class ScriptedService {
 public:
  // Listening when the constructor returns.
  ScriptedService();
  // Stops the network thread and drops every open connection.
  ~ScriptedService();
  ScriptedService(const ScriptedService&) = delete;
  ScriptedService& operator=(const ScriptedService&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:<port>"
  std::u16string baseAddress() const;

  // Appends to the script: answers are used in order, one per request.
  void script(ScriptedAnswer answer);
  // The answer once the script is used up; at start 200 {"code":10000}.
  void setDefaultAnswer(ScriptedAnswer answer);

  std::vector<RecordedRequest> requests() const;
  // Waits until at least count requests have been recorded, at most bound;
  // false when the bound ran out first.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds bound) const;
  // How many connections have been accepted so far.
  std::size_t connectionCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A local port that nothing listens on: bound once, then released, so a
// connection to it is refused at once.
uint16_t unusedLocalPort();

}  // namespace testing
}  // namespace vela
