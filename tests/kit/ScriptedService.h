// The kit's scripted answer service: HTTP inside the calling process, on
// 127.0.0.1 and a port the system picks. It records every request and
// answers each with the next scripted answer; once the script is used up,
// with the fixed answer of the request's path, or else the default answer.
// The network runs on threads of its own; every member may be called from
// any thread. Tests script misbehaviour; benchmarks give it fixed answers by
// path and several threads, so that it does little more per request than
// parse it and write prepared bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RecordedRequest.h"
#include "ScriptedAnswer.h"

namespace vela {
namespace testing {

// Fixed answers by path (the target without its query).
using PathAnswers = std::map<std::string, ScriptedAnswer>;

class ScriptedService {
 public:
  struct Options {
    PathAnswers byPath;
    int threads = 1;
    // Also listen on the next loopback addresses (127.0.0.2, ...), on the
    // same port, as far as that port is free there.
    int extraAddresses = 0;
    // false: requests are answered but not kept (requests() stays empty).
    bool record = true;
  };

  // Listening when the constructor returns.
  ScriptedService();
  explicit ScriptedService(Options options);
  // Stops the network thread and drops every open connection.
  ~ScriptedService();
  ScriptedService(const ScriptedService&) = delete;
  ScriptedService& operator=(const ScriptedService&) = delete;

  uint16_t port() const;
  // How many loopback addresses listen, 127.0.0.1 first and in order.
  int addressCount() const;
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
