// The one place where the library leaves a body read unwaited for: the host
// throws while the response line of a status-200 answer is logged, before the
// body is read. If that read then fails (the service resets the connection),
// nobody observes the failed task; cpprestsdk must not treat that as an
// unobserved exception (SIGTRAP, terminate). The calls that follow give the
// pool time to finish the abandoned reads inside this process.
#include <gtest/gtest.h>

#include "ServiceFixture.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

// Throws on the response line (the one that carries the status) and only there.
class ResponseLineRefusingLogger final : public ILogManager {
 public:
  void Log(const std::u16string& line) override {
    if (line.find(u"\"status\"") != std::u16string::npos) throw std::runtime_error("log refused");
  }
  void LogWarning(const std::u16string&) override {}
  void LogError(const std::u16string&) override {}
  void LogWithLocation(const char*, int32_t, const char*, const std::u16string&,
                       const std::u16string&) override {}
};

using AbandonedBodyReadTest = ServiceFixture;

TEST_F(AbandonedBodyReadTest, AFailedReadNobodyWaitsForDoesNotTerminate) {
  ILogManager::Set(std::make_shared<ResponseLineRefusingLogger>());
  const ScriptedAnswer faults[] = {
      ScriptedAnswer::resetAfterHeaders(R"({"code":10000})"),
      ScriptedAnswer::shortBody(R"({"code":10000})", 4096),
      ScriptedAnswer::truncatedChunked(R"({"code":10000})"),
  };
  for (int run = 0; run < 10; ++run) {
    for (const ScriptedAnswer& fault : faults) {
      service_.script(fault);
      EXPECT_FALSE(HttpClient::TableStore::createNamespace(u"sales"));
      EXPECT_EQ(lastError().type, ErrorTypeStandardException);
      EXPECT_EQ(lastError().message, u"log refused");
    }
  }
  ILogManager::Set(logger_);
  for (int run = 0; run < 10; ++run) EXPECT_TRUE(HttpClient::TableStore::createNamespace(u"sales"));
}

}  // namespace
}  // namespace testing
}  // namespace vela
