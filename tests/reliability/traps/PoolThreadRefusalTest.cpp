// An operation called on one of cpprestsdk's own pool threads (here from a
// task continuation) must not block there waiting for a request that the
// same pool has to complete: it refuses at once with its failure value and a
// standard exception's last error, and sends nothing. The test thread waits
// for the continuation with a bound.
#include <gtest/gtest.h>
#include <pplx/pplxtasks.h>

#include <chrono>
#include <future>

#include "CallbackWatch.h"
#include "MatrixOperations.h"
#include "ServiceFixture.h"

namespace vela {
namespace testing {
namespace {

constexpr char16_t kRefusal[] =
    u"a table store operation cannot run on a cpprestsdk thread: it would block the thread "
    u"pool that completes it";

struct PoolThreadResult {
  std::string operation;
  bool failureValue;
  LastError error;
};

using PoolThreadRefusalTest = ServiceFixture;

TEST_F(PoolThreadRefusalTest, EveryOperationRefusesOnAPoolThreadWithoutSendingAnything) {
  auto watch = std::make_shared<CallbackWatch>();
  std::promise<std::vector<PoolThreadResult>> done;
  std::future<std::vector<PoolThreadResult>> results = done.get_future();

  pplx::create_task([] {}).then([&done, watch] {
    std::vector<PoolThreadResult> out;
    for (const MatrixOperation& op : matrixOperations()) {
      watch->callStarts();
      const bool failureValue = op.returnsFailureValue(watch->factory());
      watch->callReturned();
      out.push_back({op.name, failureValue,
                     VelaErrorInfoManager::getInstance().GetLastError(currentThreadId())});
    }
    done.set_value(std::move(out));
  });

  ASSERT_EQ(results.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "an operation blocked on the pool thread";
  for (const PoolThreadResult& result : results.get()) {
    EXPECT_TRUE(result.failureValue) << result.operation;
    EXPECT_EQ(result.error.type, ErrorTypeStandardException) << result.operation;
    EXPECT_EQ(result.error.message, kRefusal) << result.operation;
  }
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(watch->rowsMade(), 0);
  EXPECT_EQ(logger_->records(LogRecord::Kind::LogWithLocation).size(), matrixOperations().size());

  // The refusal is about the thread, not the process: the test thread's
  // calls go through.
  EXPECT_TRUE(HttpClient::TableStore::createNamespace(u"sales"));
}

}  // namespace
}  // namespace testing
}  // namespace vela
