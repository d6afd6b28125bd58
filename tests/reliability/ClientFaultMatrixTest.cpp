// The client fault matrix: every fault case against every operation it
// concerns, several times. For each call: the failure value comes back, no
// exception reaches the caller, the last error is (empty, 0) or (message, 2)
// as the case says, the log carries the failure-status line or the exception
// record, the factory and deserialize ran only on the calling thread inside
// the call, every row made was released, and exactly the expected requests
// reached the service. The figures of each case are printed as one line:
// "[fault-matrix] <case> calls=<n> escaped=<n> longest_ms=<n>".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "CallbackWatch.h"
#include "FaultCases.h"
#include "MatrixOperations.h"
#include "ServiceFixture.h"
#include "vela/host/ConfigManager.h"

namespace vela {
namespace testing {
namespace {

using Kind = LogRecord::Kind;
using Clock = std::chrono::steady_clock;

constexpr char16_t kEarlierError[] = u"left by an earlier call";
constexpr char16_t kExceptionPrefix[] =
    u"[END_API_IMPLEMENTATION][A generic exception caught] message[";

class ClientFaultMatrixTest : public ServiceFixture,
                              public ::testing::WithParamInterface<FaultCase> {
 protected:
  // One call of op meeting the fault, with every check made on it.
  void callOnce(const FaultCase& fault, const MatrixOperation& op);

  std::shared_ptr<CallbackWatch> watch_ = std::make_shared<CallbackWatch>();
  int calls_ = 0;
  int escaped_ = 0;
  Clock::duration longest_{};
};

void ClientFaultMatrixTest::callOnce(const FaultCase& fault, const MatrixOperation& op) {
  SCOPED_TRACE(op.name);
  logger_->clear();
  presetLastError(kEarlierError);
  if (!fault.nothingListens) service_.script(fault.answer(op.id));
  const std::size_t requestsBefore = service_.requests().size();
  const int rowsMadeBefore = watch_->rowsMade();

  bool failed = false;
  const Clock::time_point start = Clock::now();
  watch_->callStarts();
  try {
    failed = op.returnsFailureValue(watch_->factory());
  } catch (...) {
    ++escaped_;
    ADD_FAILURE() << "an exception escaped " << op.name;
  }
  watch_->callReturned();
  longest_ = std::max(longest_, Clock::now() - start);
  ++calls_;

  EXPECT_EQ(failed, fault.outcome != Outcome::Succeeds);
  // No retry and no redirect followed: one request, or none at all when
  // nothing listens.
  EXPECT_EQ(service_.requests().size() - requestsBefore, fault.nothingListens ? 0u : 1u);
  EXPECT_EQ(watch_->strayCallbacks(), 0);
  EXPECT_EQ(watch_->rowsReleased(), watch_->rowsMade())
      << "rows made by this call: " << watch_->rowsMade() - rowsMadeBefore;
  const LastError error = lastError();
  const std::vector<LogRecord> records = logger_->records();
  const std::vector<LogRecord> statusLines = logger_->records(Kind::LogError);
  const std::vector<LogRecord> exceptionRecords = logger_->records(Kind::LogWithLocation);

  if (fault.outcome == Outcome::Exception) {
    EXPECT_EQ(error.type, ErrorTypeStandardException);
    if (fault.message.empty()) {
      EXPECT_NE(error.message, u"");
      EXPECT_NE(error.message, kEarlierError);
    } else {
      EXPECT_EQ(toUtf8(error.message), fault.message);
    }
    EXPECT_EQ(exceptionRecords.size(), 1u);
    if (!exceptionRecords.empty()) {
      EXPECT_EQ(records.back().kind, Kind::LogWithLocation);  // the handler has the last word
      EXPECT_EQ(exceptionRecords[0].function, "vela::HttpClient::TableStore::" + op.name);
      EXPECT_EQ(exceptionRecords[0].text, kExceptionPrefix + error.message + u"]");
    }
  } else {
    EXPECT_EQ(error.type, ErrorTypeNone);
    EXPECT_EQ(error.message, u"");
    EXPECT_TRUE(exceptionRecords.empty()) << toUtf8(exceptionRecords.front().text);
  }

  if (fault.failureStatus != 0) {
    const std::string expected =
        "[VELASDK]TableStore::" + op.name + " - code:" + std::to_string(fault.failureStatus);
    EXPECT_EQ(statusLines.size(), 1u);
    if (!statusLines.empty()) {
      EXPECT_EQ(toUtf8(statusLines[0].text), expected);
    }
  } else {
    EXPECT_TRUE(statusLines.empty()) << toUtf8(statusLines.front().text);
  }
}

TEST_P(ClientFaultMatrixTest, EveryOperationReturnsItsFailureValueAndNothingEscapes) {
  const FaultCase& fault = GetParam();
  if (fault.nothingListens) {
    VelaConfigManager::getInstance().setTablestoreURL(
        toUtf16("http://127.0.0.1:" + std::to_string(unusedLocalPort())));
  }
  const std::vector<MatrixOperation> operations = matrixOperations();
  for (int run = 0; run < fault.runs; ++run) {
    for (const MatrixOperation& op : operations) {
      if ((fault.operations & op.id) != 0) callOnce(fault, op);
    }
  }

  EXPECT_EQ(escaped_, 0);
  // Anything that called back after its call had returned is counted here
  // too, as long as it came before the end of the case.
  EXPECT_EQ(watch_->strayCallbacks(), 0);
  std::printf("[fault-matrix] %s calls=%d escaped=%d longest_ms=%lld\n", fault.name.c_str(), calls_,
              escaped_,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(longest_).count()));
}

INSTANTIATE_TEST_SUITE_P(Faults, ClientFaultMatrixTest, ::testing::ValuesIn(faultCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace testing
}  // namespace vela
