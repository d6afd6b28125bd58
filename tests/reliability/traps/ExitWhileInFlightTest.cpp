// A host that calls exit() while operations are still waiting for the
// service must end cleanly: the library keeps no cpprestsdk object in static
// or thread-local storage whose destruction could race the calls in flight,
// and no task of theirs is left with an unobserved exception when the pool
// goes down (which would raise SIGTRAP and terminate). Fifty children, each
// with eight operations in flight on eight threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "ChildProcess.h"
#include "HostChildStatus.h"
#include "ScriptedService.h"

namespace vela {
namespace testing {
namespace {

using std::chrono::milliseconds;

constexpr int kChildren = 50;
constexpr int kBatch = 10;

std::string baseAddress(const ScriptedService& service) {
  return "http://127.0.0.1:" + std::to_string(service.port());
}

std::string withOption(const char* variable, const char* option) {
  const char* current = std::getenv(variable);
  return std::string(variable) + "=" + (current != nullptr ? current : "") + ":" + option;
}

// The sanitizers' options of this process, with three reports turned off in
// the child: the leak report (exiting with calls in flight leaves their
// objects behind on purpose), ThreadSanitizer's report of the calling threads
// that are never joined (the same, on purpose) and its lock-order report about
// cpprestsdk's own teardown of its pool at exit, where every frame is inside
// libcpprest. A real deadlock at exit still fails the test: the child would
// not end within the bound.
std::vector<std::string> childSanitizerOptions() {
  return {withOption("ASAN_OPTIONS", "detect_leaks=0"),
          withOption("TSAN_OPTIONS", "detect_deadlocks=0:report_thread_leaks=0")};
}

// Waits until the service has seen inFlight requests in all, at most 20 s,
// looking every 100 ms whether a child is gone instead (a child that crashed
// sends nothing more).
bool allInFlight(const ScriptedService& service, std::size_t inFlight,
                 std::vector<std::unique_ptr<ChildProcess>>& children) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (service.waitForRequests(inFlight, milliseconds(100))) return true;
    for (auto& child : children) {
      if (child->hasEnded()) return false;
    }
  }
  return false;
}

struct ExitCase {
  const char* name;
  const char* mode;  // the host child's mode
  ScriptedAnswer answer;
  // Requests each of a child's threads must have sent before it is told to
  // exit.
  std::size_t requestsPerThread;
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class ExitWhileInFlightTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitWhileInFlightTest, EveryChildExitsWithItsOwnStatusAndNoSignal) {
  const ExitCase& c = GetParam();
  ScriptedService service;
  service.setDefaultAnswer(c.answer);

  // The children run a batch at a time: exit() is slow under the sanitizers.
  std::map<std::string, int> outcomes;
  for (int batch = 0; batch < kChildren / kBatch; ++batch) {
    // Counted before the children start: their first requests may arrive
    // before the last of them is started.
    const std::size_t before = service.requests().size();
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < kBatch; ++i) {
      children.push_back(std::make_unique<ChildProcess>(
          VELA_HOST_CHILD, std::vector<std::string>{VELA_HOST_CHILD, c.mode, baseAddress(service)},
          childSanitizerOptions()));
    }
    const std::size_t awaited =
        before + children.size() * child::kOperationsInFlight * c.requestsPerThread;
    if (!allInFlight(service, awaited, children)) {
      ADD_FAILURE() << "batch " << batch << " never had all its requests in flight: "
                    << service.requests().size() - before << " of " << awaited - before;
    }
    for (auto& child : children) child->sendByte();
    for (auto& child : children) {
      const std::optional<int> status = child->waitForExit(milliseconds(20000));
      ++outcomes[status ? describeWaitStatus(*status) : "still running after 20 s"];
    }
  }

  const std::string expected = "exited with " + std::to_string(child::kExitedInFlight);
  for (const auto& outcome : outcomes) {
    std::printf("[exit-in-flight] %s %s: %d of %d children\n", c.name, outcome.first.c_str(),
                outcome.second, kChildren);
  }
  EXPECT_EQ(outcomes, (std::map<std::string, int>{{expected, kChildren}}));
}

INSTANTIATE_TEST_SUITE_P(
    Children, ExitWhileInFlightTest,
    ::testing::Values(
        // Every call waits for its answer: slow enough that none is complete
        // before the child exits; each session ends when its next byte meets
        // the closed connection.
        ExitCase{"WaitingForTheAnswer", "exit-in-flight",
                 ScriptedAnswer::trickle(R"({"code":10000})", milliseconds(50)), 1},
        // Calls in every phase: the answer comes at once and carries a row, so
        // the threads also decode, make rows and fill them while exit() runs.
        ExitCase{"BusyInEveryPhase", "exit-while-busy",
                 ScriptedAnswer::json(
                     R"({"code":10000,"data":{"rows":[{"rowKey":"r1","ok":true,"n":1.5}]}})"),
                 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testing
}  // namespace vela
