// The calling thread's last error after each kind of outcome, and its
// independence from the runs of other threads.
#include <gtest/gtest.h>

#include <thread>

#include "ServiceFixture.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

namespace store = HttpClient::TableStore;

const ScriptedAnswer kNotJson = ScriptedAnswer::withContentType(200, "text/plain", "{}");

using LastErrorTest = ServiceFixture;

// Every run starts by clearing the entry; only a standard exception sets it.
TEST_F(LastErrorTest, EachRunLeavesTheEntryOfItsOwnOutcome) {
  const struct {
    const char* outcome;
    ScriptedAnswer answer;
    bool result;
    ErrorType type;
  } steps[] = {
      {"not JSON", kNotJson, false, ErrorTypeStandardException},
      {"success after an exception", ScriptedAnswer::json(R"({"code":10000})"), true, ErrorTypeNone},
      {"not JSON again", kNotJson, false, ErrorTypeStandardException},
      {"failure status", ScriptedAnswer::withContentType(500, "text/plain", "x"), false, ErrorTypeNone},
      {"not JSON once more", kNotJson, false, ErrorTypeStandardException},
      {"refused code", ScriptedAnswer::json(R"({"code":10001})"), false, ErrorTypeNone},
      {"closed without answer", ScriptedAnswer::closeWithoutAnswer(), false, ErrorTypeStandardException},
      {"success", ScriptedAnswer::json(R"({"code":10000})"), true, ErrorTypeNone},
  };
  for (const auto& step : steps) {
    service_.script(step.answer);
    EXPECT_EQ(store::createTable(u"sales", u"orders"), step.result) << step.outcome;
    EXPECT_EQ(lastError().type, step.type) << step.outcome;
    EXPECT_EQ(lastError().message.empty(), step.type == ErrorTypeNone) << step.outcome;
  }
}

TEST_F(LastErrorTest, RunsOnOtherThreadsNeitherClearNorSetThisThreadsEntry) {
  service_.script(kNotJson);
  EXPECT_FALSE(store::createNamespace(u"a"));
  const LastError mine = lastError();
  ASSERT_EQ(mine.type, ErrorTypeStandardException);

  // A successful run elsewhere clears only its own thread's entry.
  bool otherResult = false;
  LastError otherError;
  std::thread succeeding([&] {
    otherResult = store::createNamespace(u"b");
    otherError = lastError();
  });
  succeeding.join();
  EXPECT_TRUE(otherResult);
  EXPECT_EQ(otherError.type, ErrorTypeNone);
  EXPECT_EQ(lastError().type, ErrorTypeStandardException);
  EXPECT_EQ(lastError().message, mine.message);

  // A failing run elsewhere sets only its own; this thread's success then
  // clears only this thread's.
  service_.script(kNotJson);
  uint32_t failingThread = 0;
  std::thread failing([&] {
    failingThread = currentThreadId();
    otherResult = store::createNamespace(u"c");
  });
  failing.join();
  EXPECT_FALSE(otherResult);
  EXPECT_TRUE(store::createNamespace(u"d"));
  EXPECT_EQ(lastError().type, ErrorTypeNone);
  const LastError theirs = VelaErrorInfoManager::getInstance().GetLastError(failingThread);
  EXPECT_EQ(theirs.type, ErrorTypeStandardException);
  EXPECT_EQ(theirs.message, mine.message);
  VelaErrorInfoManager::getInstance().SetLastError(failingThread, u"", ErrorTypeNone);
}

}  // namespace
}  // namespace testing
}  // namespace vela
