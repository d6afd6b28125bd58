// The exit statuses of the host child program, shared with the tests that
// start it.
#pragma once

namespace vela {
namespace testing {
namespace child {

constexpr int kOperationsInFlight = 8;
constexpr int kGoAheadBoundMs = 20000;
constexpr int kFewThreads = 12;

enum Status {
  kPoolSizedByHost = 0,  // size-pool-first: as it should be
  kUsage = 2,
  kExitedInFlight = 3,   // the exit modes: exit() ended the process cleanly
  kNoGoAhead = 4,        // the exit modes: the test never sent its byte
  kPoolAlreadyMade = 5,  // size-pool-first: the pool existed before the host sized it
  kOperationFailed = 6,  // size-pool-first: the operation on the sized pool failed
  kPoolNotTheHosts = 7,  // size-pool-first: the process has as many threads as the
                         // default pool would bring
};

}  // namespace child
}  // namespace testing
}  // namespace vela
