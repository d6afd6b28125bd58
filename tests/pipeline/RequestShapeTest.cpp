// What the seven namespace and table operations put on the wire: method,
// target with percent-encoded names and owner, the null body, and the request
// and response lines of a successful run.
#include <gtest/gtest.h>

#include "AdminOperations.h"
#include "ServiceFixture.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

using Kind = LogRecord::Kind;
namespace store = HttpClient::TableStore;

class AdminRequestTest : public ServiceFixture,
                         public ::testing::WithParamInterface<AdminOperation> {};

TEST_P(AdminRequestTest, SendsItsMethodTargetAndNullBodyAndLogsRequestThenResponse) {
  const AdminOperation& op = GetParam();
  service_.script(ScriptedAnswer::json(op.successAnswer));
  presetLastError(u"from an earlier call");

  EXPECT_TRUE(op.run(u"sales", u"orders"));

  const std::vector<RecordedRequest> requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, op.method);
  EXPECT_EQ(requests[0].target, op.salesOrdersTarget);
  EXPECT_EQ(requests[0].body, "null");
  // The existence tests send no owner and so never ask for it.
  EXPECT_EQ(application_->ownerCalls(), op.asksOwner ? 1 : 0);
  EXPECT_EQ(logger_->lines(),
            (std::vector<std::string>{
                describe(Kind::Log, expectedRequestLine(op.method, op.salesOrdersTarget)),
                describe(Kind::Log, expectedResponseLine(op.method, op.salesOrdersTarget, 200)),
            }));
  EXPECT_EQ(lastError().message, u"");
  EXPECT_EQ(lastError().type, ErrorTypeNone);
}

// A "/" stays inside the segment, and a name holding another placeholder's
// text is not filled again.
TEST_P(AdminRequestTest, KeepsEachNameInsideItsOwnSegment) {
  const AdminOperation& op = GetParam();
  service_.script(ScriptedAnswer::json(op.successAnswer));

  EXPECT_TRUE(op.run(kAwkwardNamespace, kAwkwardTable));

  const std::vector<RecordedRequest> requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, op.awkwardTarget);
  EXPECT_EQ(logger_->lines().at(0), describe(Kind::Log, expectedRequestLine(op.method, op.awkwardTarget)));
}

INSTANTIATE_TEST_SUITE_P(AllSeven, AdminRequestTest, ::testing::ValuesIn(adminOperations()),
                         [](const auto& info) { return info.param.name; });

using PathEncodingTest = ServiceFixture;

TEST_F(PathEncodingTest, EncodesEveryByteOutsideTheUnreservedSetInUpperCaseHex) {
  const struct {
    const char16_t* name;
    const char* segment;
  } cases[] = {
      {u"sales", "sales"},
      {u"AZaz09-._~", "AZaz09-._~"},  // RFC 3986 unreserved characters stand
      {u"", ""},                      // an empty name is an empty segment
      {u"a/b", "a%2Fb"},
      {u"a?b", "a%3Fb"},
      {u"a#b", "a%23b"},
      {u"100%", "100%25"},
      {u"a b", "a%20b"},
      {u"{name}", "%7Bname%7D"},
      {u"a+b&c=d", "a%2Bb%26c%3Dd"},
      {u"caf\u00e9", "caf%C3%A9"},
      {u"\u65e5\u672c", "%E6%97%A5%E6%9C%AC"},
      {u"\U0001F600", "%F0%9F%98%80"},  // a surrogate pair is one character of four bytes
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(store::createTable(c.name, c.name));
    const std::string segment = c.segment;
    EXPECT_EQ(service_.requests().back().target,
              "/thirdtable/table/" + segment + "/" + segment + "?owner=app1");
  }
  EXPECT_EQ(service_.requests().size(), std::size(cases));
}

TEST_F(PathEncodingTest, EncodesTheOwnerAsAQueryValue) {
  const struct {
    const char16_t* owner;
    const char* query;
  } cases[] = {
      {u"app1", "app1"},              // a plain owner is sent byte for byte
      {u"AZaz09-._~", "AZaz09-._~"},
      {u"", ""},                      // still "?owner=", with nothing after it
      {u"a&b", "a%26b"},              // would start another query member
      {u"a#b", "a%23b"},              // would start a fragment
      {u"a=b", "a%3Db"},
      {u"a+b", "a%2Bb"},              // would read as a blank
      {u"50%", "50%25"},
      {u"a b", "a%20b"},
      {u"\u00e9", "%C3%A9"},
  };
  for (const auto& c : cases) {
    application_->setOwner(c.owner);
    EXPECT_TRUE(store::createNamespace(u"sales"));
    EXPECT_EQ(service_.requests().back().target,
              std::string("/thirdtable/namespace/sales?owner=") + c.query);
  }
  EXPECT_EQ(service_.requests().size(), std::size(cases));
}

using AcceptanceTest = ServiceFixture;

TEST_F(AcceptanceTest, CreateNamespaceSendsExactlyTheDocumentedRequest) {
  EXPECT_TRUE(store::createNamespace(u"sales"));

  const std::vector<RecordedRequest> requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/thirdtable/namespace/sales?owner=app1");
  EXPECT_EQ(requests[0].body, "null");
  const std::vector<LogRecord> records = logger_->records();
  ASSERT_EQ(records.size(), 2u);
  for (const LogRecord& record : records) {
    EXPECT_EQ(record.kind, Kind::Log);
    EXPECT_EQ(record.text.rfind(u"[VELASDK]", 0), 0u) << toUtf8(record.text);
    EXPECT_NE(record.text.find(u"/thirdtable/namespace/sales?owner=app1"), std::u16string::npos)
        << toUtf8(record.text);
  }
}

}  // namespace
}  // namespace testing
}  // namespace vela
