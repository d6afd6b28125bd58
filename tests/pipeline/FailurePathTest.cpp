// The ways a run fails: a status other than 200, an answer that is no JSON,
// a service nobody answers for, and a base address that is no URI. Each
// leaves its own trace in the log and in the last error.
#include <gtest/gtest.h>

#include <set>

#include "AdminOperations.h"
#include "ServiceFixture.h"
#include "vela/TableStore.h"
#include "vela/host/ConfigManager.h"

namespace vela {
namespace testing {
namespace {

using Kind = LogRecord::Kind;
namespace store = HttpClient::TableStore;

constexpr char16_t kExceptionPrefix[] =
    u"[END_API_IMPLEMENTATION][A generic exception caught] message[";

// The exception record of a standard exception that ended op, whose message
// the last error holds.
void expectExceptionRecord(const LogRecord& record, const AdminOperation& op,
                           const LastError& error) {
  EXPECT_EQ(record.kind, Kind::LogWithLocation);
  // The path as the build records it, relative to the source tree.
  EXPECT_EQ(record.file, std::string("src/TableStore.cpp"));
  EXPECT_GT(record.line, 0);
  EXPECT_EQ(record.function, "vela::HttpClient::TableStore::" + op.name);
  EXPECT_EQ(record.tag, u"[VELASDK]");
  EXPECT_EQ(record.text, kExceptionPrefix + error.message + u"]");
}

class FailureStatusTest : public ServiceFixture,
                          public ::testing::WithParamInterface<AdminOperation> {};

// Other 2xx codes are failures too.
TEST_P(FailureStatusTest, LogsTheStatusThroughLogErrorAndTheBodyInTheResponseLine) {
  const AdminOperation& op = GetParam();
  const struct {
    int status;
    const char* body;
  } cases[] = {{201, "made"}, {204, ""}, {404, "no such namespace"}, {500, "broken"}};
  for (const auto& c : cases) {
    logger_->clear();
    presetLastError(u"from an earlier call");
    service_.script(ScriptedAnswer::withContentType(c.status, "text/plain", c.body));

    EXPECT_FALSE(op.run(u"sales", u"orders")) << c.status;

    const std::string failureLine =
        "[VELASDK]TableStore::" + op.name + " - code:" + std::to_string(c.status);
    EXPECT_EQ(logger_->lines(),
              (std::vector<std::string>{
                  describe(Kind::Log, expectedRequestLine(op.method, op.salesOrdersTarget)),
                  describe(Kind::LogError, toUtf16(failureLine)),
                  describe(Kind::Log, expectedResponseLine(op.method, op.salesOrdersTarget,
                                                           c.status, c.body)),
              }));
    EXPECT_EQ(lastError().type, ErrorTypeNone) << c.status;
    EXPECT_EQ(lastError().message, u"") << c.status;
  }
}

INSTANTIATE_TEST_SUITE_P(AllSeven, FailureStatusTest, ::testing::ValuesIn(adminOperations()),
                         [](const auto& info) { return info.param.name; });

using ExceptionPathTest = ServiceFixture;

TEST_F(ExceptionPathTest, NonJsonAnswerEndsInTheHandlerOfEachOperationsOwnLine) {
  std::set<int32_t> handlerLines;
  for (const AdminOperation& op : adminOperations()) {
    logger_->clear();
    service_.script(ScriptedAnswer::withContentType(200, "text/plain", R"({"code":10000})"));

    EXPECT_FALSE(op.run(u"sales", u"orders")) << op.name;

    const LastError error = lastError();
    EXPECT_EQ(error.type, ErrorTypeStandardException) << op.name;
    EXPECT_NE(error.message.find(u"Content-Type"), std::u16string::npos) << toUtf8(error.message);
    const std::vector<LogRecord> records = logger_->records();
    ASSERT_EQ(records.size(), 3u) << op.name;
    EXPECT_EQ(describe(records[0].kind, records[0].text),
              describe(Kind::Log, expectedRequestLine(op.method, op.salesOrdersTarget)));
    EXPECT_EQ(describe(records[1].kind, records[1].text),
              describe(Kind::Log, expectedResponseLine(op.method, op.salesOrdersTarget, 200)));
    expectExceptionRecord(records[2], op, error);
    handlerLines.insert(records[2].line);
  }
  EXPECT_EQ(handlerLines.size(), adminOperations().size());
}

TEST_F(ExceptionPathTest, InvalidJsonTextIsAStandardException) {
  const AdminOperation op = adminOperations().front();
  service_.script(ScriptedAnswer::json(R"({"code":10000)"));

  EXPECT_FALSE(op.run(u"sales", u"orders"));

  EXPECT_EQ(lastError().type, ErrorTypeStandardException);
  EXPECT_NE(lastError().message, u"");
  EXPECT_EQ(logger_->kinds(), (std::vector<Kind>{Kind::Log, Kind::Log, Kind::LogWithLocation}));
  expectExceptionRecord(logger_->records().back(), op, lastError());
}

// Connection refused on a closed local port: fails at once, with no response
// line.
TEST_F(ExceptionPathTest, UnreachableServiceEndsInTheHandlerWithoutAResponseLine) {
  const std::u16string address = toUtf16("http://127.0.0.1:" + std::to_string(unusedLocalPort()));
  VelaConfigManager::getInstance().setTablestoreURL(address);
  for (const AdminOperation& op : adminOperations()) {
    logger_->clear();

    EXPECT_FALSE(op.run(u"sales", u"orders")) << op.name;

    const LastError error = lastError();
    EXPECT_EQ(error.type, ErrorTypeStandardException) << op.name;
    EXPECT_EQ(error.message, u"Failed to connect to any resolved endpoint") << op.name;
    const std::vector<LogRecord> records = logger_->records();
    ASSERT_EQ(records.size(), 2u) << op.name;
    EXPECT_EQ(records[0].kind, Kind::Log);
    EXPECT_NE(records[0].text.find(address + u"/"), std::u16string::npos) << toUtf8(records[0].text);
    expectExceptionRecord(records[1], op, error);
  }
}

TEST_F(ExceptionPathTest, InvalidBaseAddressFailsBeforeAnyRequestLine) {
  const struct {
    const char16_t* address;
    const char16_t* message;
  } cases[] = {
      {u"http://in valid", u"provided uri is invalid: http://in valid"},  // a blank in the host
      {u"ftp://127.0.0.1:21", u"URI scheme must be 'http' or 'https'"},
      {u"", u"URI must contain a hostname."},
  };
  for (const auto& c : cases) {
    VelaConfigManager::getInstance().setTablestoreURL(c.address);
    for (const AdminOperation& op : adminOperations()) {
      logger_->clear();

      EXPECT_FALSE(op.run(u"sales", u"orders")) << op.name;

      EXPECT_EQ(lastError().type, ErrorTypeStandardException) << op.name;
      EXPECT_EQ(lastError().message, c.message) << op.name;
      const std::vector<LogRecord> records = logger_->records();
      ASSERT_EQ(records.size(), 1u) << op.name << " " << toUtf8(c.address);
      expectExceptionRecord(records[0], op, lastError());
    }
  }
  EXPECT_TRUE(service_.requests().empty());
}

}  // namespace
}  // namespace testing
}  // namespace vela
