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

#include "ChildProcess.h"
#include "HostChildStatus.h"
#include "ScriptedService.h"

namespace vela {
namespace testing {
namespace {

using std::chrono::milliseconds;

constexpr int kChildren = 50;

std::string baseAddress(const ScriptedService& service) {
  return "http://127.0.0.1:" + std::to_string(service.port());
}

std::string withOption(const char* variable, const char* option) {
  const char* current = std::getenv(variable);
  return std::string(variable) + "=" + (current != nullptr ? current : "") + ":" + option;
}

// The sanitizers' options of this process, with two reports turned off in
// the child: the leak report (exiting with calls in flight leaves their
// objects behind on purpose) and ThreadSanitizer's lock-order report about
// cpprestsdk's own teardown of its pool at exit, where every frame is inside
// libcpprest. A real deadlock at exit still fails the test: the child would
// not end within the bound.
std::vector<std::string> childSanitizerOptions() {
  return {withOption("ASAN_OPTIONS", "detect_leaks=0"),
          withOption("TSAN_OPTIONS", "detect_deadlocks=0")};
}

// Waits until the service has seen inFlight requests in all, at most 20 s,
// looking every 100 ms whether the child is gone instead (a child that
// crashed sends nothing more).
bool allInFlight(const ScriptedService& service, std::size_t inFlight, ChildProcess& child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (service.waitForRequests(inFlight, milliseconds(100))) return true;
    if (child.hasEnded()) return false;
  }
  return false;
}

TEST(ExitWhileInFlightTest, EveryChildExitsWithItsOwnStatusAndNoSignal) {
  ScriptedService service;
  // Slow enough that no answer is complete before the child exits; each
  // session ends when its next byte meets the closed connection.
  service.setDefaultAnswer(ScriptedAnswer::trickle(R"({"code":10000})", milliseconds(50)));

  std::map<std::string, int> outcomes;
  for (int run = 0; run < kChildren; ++run) {
    ChildProcess child(VELA_HOST_CHILD, {VELA_HOST_CHILD, "exit-in-flight", baseAddress(service)},
                       childSanitizerOptions());
    const std::size_t inFlight = static_cast<std::size_t>(child::kOperationsInFlight) * (run + 1);
    if (!allInFlight(service, inFlight, child)) {
      const std::optional<int> status = child.waitForExit(milliseconds(2000));
      ADD_FAILURE() << "child " << run << " never had all its requests in flight; it "
                    << (status ? describeWaitStatus(*status) : "was still running");
      break;
    }
    ASSERT_TRUE(child.sendByte());
    const std::optional<int> status = child.waitForExit(milliseconds(20000));
    ++outcomes[status ? describeWaitStatus(*status) : "still running after 20 s"];
  }

  const std::string expected = "exited with " + std::to_string(child::kExitedInFlight);
  for (const auto& outcome : outcomes) {
    std::printf("[exit-in-flight] %s: %d of %d children\n", outcome.first.c_str(), outcome.second,
                kChildren);
  }
  EXPECT_EQ(outcomes, (std::map<std::string, int>{{expected, kChildren}}));
}

}  // namespace
}  // namespace testing
}  // namespace vela
