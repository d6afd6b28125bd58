// The library never sizes cpprestsdk's thread pool: a host may still do so
// after loading it and before its first operation, and the operation then
// runs on the host's pool. Needs a fresh process, whose pool nobody has made.
#include <gtest/gtest.h>

#include <chrono>

#include "ChildProcess.h"
#include "HostChildStatus.h"
#include "ScriptedService.h"

namespace vela {
namespace testing {
namespace {

TEST(ThreadPoolSizingTest, AHostSizesThePoolBeforeTheFirstOperationAndTheOperationWorks) {
  ScriptedService service;  // answers {"code":10000}
  const std::string base = "http://127.0.0.1:" + std::to_string(service.port());

  ChildProcess child(VELA_HOST_CHILD, {VELA_HOST_CHILD, "size-pool-first", base});
  const std::optional<int> status = child.waitForExit(std::chrono::milliseconds(20000));

  ASSERT_TRUE(status.has_value()) << "still running after 20 s";
  EXPECT_EQ(describeWaitStatus(*status), "exited with " + std::to_string(child::kPoolSizedByHost));
  EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
}  // namespace testing
}  // namespace vela
