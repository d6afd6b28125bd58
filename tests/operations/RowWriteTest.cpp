// The four row writes against the scripted service: the exact request each
// sends, the local row check that refuses a call before anything happens,
// and how the answer decides the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ServiceFixture.h"
#include "TestRow.h"
#include "vela/TableStore.h"
#include "vela/host/ConfigManager.h"

namespace vela {
namespace testing {
namespace {

using Kind = LogRecord::Kind;
namespace store = HttpClient::TableStore;

// The tests pass the addresses of these two rows to the writes, so counters and flags set on them
// last through the whole test, and a test that loops has to reset them.
class RowWriteTest : public ServiceFixture {
 protected:
  // p1/r1 with all four fields, p1/r2 with none.
  TestRow full_{u"p1", u"r1", u"e1"};
  TestRow bare_{u"p1", u"r2", u""};

  // The override replaces the base version, so the fixture's own preparation runs only because of
  // the explicit call.
  void SetUp() override {
    ServiceFixture::SetUp();
    full_.name = u"Ann";
    full_.age = 30;
    full_.score = 2.5;
    full_.active = true;
  }
};

// Each value is sent as text whatever its type: 30 becomes "30", 2.5 becomes "2.500000" with six
// decimals, and true becomes "true". The entries of "fields" keep the row's own order and are not
// sorted, unlike the member names around them.
constexpr char kFullRow[] =
    R"({"etag":"e1","fields":[{"name":"name","type":0,"value":"Ann"},)"
    R"({"name":"age","type":1,"value":"30"},{"name":"score","type":2,"value":"2.500000"},)"
    R"({"name":"active","type":3,"value":"true"}],"partition":"p1","rowKey":"r1"})";
// Fields without a value are left out, but the array itself and the empty entity tag are still
// sent.
constexpr char kBareRow[] = R"({"etag":"","fields":[],"partition":"p1","rowKey":"r2"})";

// No answer is scripted, so the calls rely on the service's answer for that case, which has status
// 200 and counts as success. The schema version is sent only by the overload that takes one, and
// -1 goes out unchanged.
TEST_F(RowWriteTest, EachWriteSendsItsExactBody) {
  const std::string full = kFullRow;
  const std::string bare = kBareRow;
  const struct {
    const char* label;
    std::function<bool()> call;
    const char* method;
    const char* target;
    std::string body;
    // updateRows puts the owner in both the query and the body and asks for it each time, hence 2;
    // the other writes ask once.
    int ownerCalls;
  } cases[] = {
      {"addRows",
       [&] { return store::addRows(u"sales", u"orders", {&full_, &bare_}); },
       "POST", "/thirdtable/table/sales/orders/row/batch",
       R"({"owner":"app1","rows":[)" + full + "," + bare + "]}", 1},
      {"addRows, empty list", [] { return store::addRows(u"sales", u"orders", {}); },
       "POST", "/thirdtable/table/sales/orders/row/batch", R"({"owner":"app1","rows":[]})", 1},
      {"addRows with a schema version",
       [&] { return store::addRows(u"sales", u"orders", {&bare_}, -1); },
       "POST", "/thirdtable/table/sales/orders/row/batch",
       R"({"owner":"app1","rows":[)" + bare + R"(],"schemaVersion":-1})", 1},
      {"updateRows",
       [&] { return store::updateRows(u"sales", u"orders", {&full_, &bare_}); },
       "PUT", "/thirdtable/table/sales/orders/data/batch?owner=app1",
       R"({"condition":[)" + full + "," + bare + R"(],"owner":"app1"})", 2},
      {"deleteRows",
       [] { return store::deleteRows(u"sales", u"orders", u"p1", {u"r1", u"r2"}); },
       "DELETE", "/thirdtable/table/sales/orders/row",
       R"({"owner":"app1","partition":"p1","rowKeys":["r1","r2"]})", 1},
      {"deleteRows, nothing checked", [] { return store::deleteRows(u"sales", u"orders", u"", {}); },
       "DELETE", "/thirdtable/table/sales/orders/row",
       R"({"owner":"app1","partition":"","rowKeys":[]})", 1},
  };
  for (const auto& c : cases) {
    // The owner count and the log start anew for each case. The recorded requests are kept, which
    // is why the loop reads back() and the total can be checked at the end.
    application_->resetOwnerCalls();
    logger_->clear();

    EXPECT_TRUE(c.call()) << c.label;

    const RecordedRequest request = service_.requests().back();
    EXPECT_EQ(request.method, c.method) << c.label;
    EXPECT_EQ(request.target, c.target) << c.label;
    EXPECT_EQ(request.body, c.body) << c.label;
    EXPECT_EQ(application_->ownerCalls(), c.ownerCalls) << c.label;
    // Compares the complete list, so an additional record fails the case as well.
    EXPECT_EQ(logger_->lines(),
              (std::vector<std::string>{
                  describe(Kind::Log, expectedRequestLine(c.method, c.target)),
                  describe(Kind::Log, expectedResponseLine(c.method, c.target, 200)),
              }))
        << c.label;
  }
  // One request per case. A write that sent its request twice would still pass the back() checks
  // above and show up only here.
  EXPECT_EQ(service_.requests().size(), std::size(cases));
}

TEST_F(RowWriteTest, ForceGoesOnlyOnTheRowWhoseEntityTagIsExactlyAStar) {
  TestRow star(u"p1", u"r1", u"*");
  TestRow other(u"p1", u"r2", u"abc");
  // The trailing blank shows that the tag is compared whole, neither trimmed nor matched by its
  // first character.
  TestRow nearStar(u"p1", u"r3", u"* ");

  EXPECT_TRUE(store::addRows(u"sales", u"orders", {&star, &other, &nearStar}));

  EXPECT_EQ(service_.requests().back().body,
            R"({"owner":"app1","rows":[)"
            R"({"etag":"*","fields":[],"force":1,"partition":"p1","rowKey":"r1"},)"
            R"({"etag":"abc","fields":[],"partition":"p1","rowKey":"r2"},)"
            R"({"etag":"* ","fields":[],"partition":"p1","rowKey":"r3"}]})");
}

// The query carries the owner percent-encoded, the body as a JSON string.
TEST_F(RowWriteTest, UpdateRowsPutsTheOwnerInQueryAndBodyEachInItsOwnForm) {
  // In the query "&" must become %26, or it would start a new parameter; the blank becomes %20,
  // and U+00E9 becomes its two UTF-8 bytes, %C3%A9. In the body "&" needs no escape and the same
  // two bytes stand as they are.
  application_->setOwner(u"a&b \u00e9");

  EXPECT_TRUE(store::updateRows(u"sales", u"orders", {&bare_}));

  const RecordedRequest request = service_.requests().back();
  EXPECT_EQ(request.target, "/thirdtable/table/sales/orders/data/batch?owner=a%26b%20%C3%A9");
  // An ordinary literal, because a raw one would not turn \xC3 and \xA9 into bytes.
  EXPECT_EQ(request.body, R"({"condition":[)" + std::string(kBareRow) +
                              "],\"owner\":\"a&b \xC3\xA9\"}");
}

// The row check refuses empty keys only. A blank counts as content and reaches the body untrimmed.
TEST_F(RowWriteTest, AKeyOfOneBlankPassesTheRowCheck) {
  TestRow blank(u" ", u" ");

  EXPECT_TRUE(store::addRows(u"sales", u"orders", {&blank}));

  EXPECT_EQ(service_.requests().back().body,
            R"({"owner":"app1","rows":[{"etag":"","fields":[],"partition":" ","rowKey":" "}]})");
}

// A refused row ends the call before the owner or the configuration is
// asked: nothing is sent or logged and the last error is cleared. The
// configured address is no URI, so reading it would leave an exception
// record.
TEST_F(RowWriteTest, ARefusedRowEndsTheCallBeforeAnythingIsSent) {
  TestRow noRowKey(u"p1", u"");
  TestRow noPartition(u"", u"r9");
  // Valid in itself, but placed behind a refused row to show that the call does not go on to it.
  TestRow after(u"p1", u"r8");
  const struct {
    const char* label;
    std::function<bool()> call;
    std::vector<const TestRow*> serialized;  // the rows in front of the refused one
  } cases[] = {
      {"addRows, absent row second", [&] { return store::addRows(u"s", u"t", {&full_, nullptr}); },
       {&full_}},
      {"addRows, only row lacks its row key", [&] { return store::addRows(u"s", u"t", {&noRowKey}); },
       {}},
      {"addRows, third row lacks its partition key",
       [&] { return store::addRows(u"s", u"t", {&full_, &bare_, &noPartition, &after}); },
       {&full_, &bare_}},
      {"addRows with a schema version, absent row",
       [&] { return store::addRows(u"s", u"t", {nullptr, &after}, 3); }, {}},
      {"updateRows, row lacks its row key",
       [&] { return store::updateRows(u"s", u"t", {&full_, &noRowKey}); }, {&full_}},
      {"updateRows, absent row", [&] { return store::updateRows(u"s", u"t", {nullptr}); }, {}},
  };
  VelaConfigManager::getInstance().setTablestoreURL(u"http://in valid");
  for (const auto& c : cases) {
    // The same rows serve several cases, so their counts go back to 0 before each.
    for (TestRow* row : {&full_, &bare_, &noRowKey, &noPartition, &after}) row->serializeCalls = 0;
    presetLastError(u"from an earlier call");

    EXPECT_FALSE(c.call()) << c.label;

    for (const TestRow* row : {&full_, &bare_, &noRowKey, &noPartition, &after}) {
      // Rows are checked and serialized one by one, not checked in full beforehand. With full_,
      // bare_, noPartition and after, the first two are serialized once, the refused third and the
      // fourth not at all.
      const bool inFront =
          std::find(c.serialized.begin(), c.serialized.end(), row) != c.serialized.end();
      EXPECT_EQ(row->serializeCalls, inFront ? 1 : 0) << c.label << ", row " << toUtf8(row->getRowKey());
    }
    EXPECT_EQ(application_->ownerCalls(), 0) << c.label;
    EXPECT_EQ(logger_->records().size(), 0u) << c.label;
    EXPECT_EQ(lastError().type, ErrorTypeNone) << c.label;
    EXPECT_EQ(lastError().message, u"") << c.label;
  }
  // Stands after the loop and so covers all the cases together.
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(RowWriteTest, AnExceptionFromSerializeEndsInTheHandler) {
  // bare_ has both keys and passes the row check, so the failure comes from serialize itself,
  // after full_ was already serialized.
  bare_.throwInSerialize = true;

  EXPECT_FALSE(store::addRows(u"sales", u"orders", {&full_, &bare_}));

  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(lastError().type, ErrorTypeStandardException);
  EXPECT_EQ(lastError().message, u"serialize refused");
  const std::vector<LogRecord> records = logger_->records();
  // A single record also means that no request line was logged; the assertion guards the index
  // below.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, Kind::LogWithLocation);
  EXPECT_EQ(records[0].function, "vela::HttpClient::TableStore::addRows");
  EXPECT_EQ(records[0].text,
            u"[END_API_IMPLEMENTATION][A generic exception caught] message[serialize refused]");
  EXPECT_EQ(records[0].tag, u"[VELASDK]");
}

// "data" plays no part for the writes: null with code 10000 is success. Code 10001 and status 500
// both give false. Both addRows overloads log under the same name.
TEST_F(RowWriteTest, TheCodeAloneDecidesAndAFailureStatusIsLoggedUnderTheOperationsName) {
  const struct {
    const char* name;
    std::function<bool()> call;
  } operations[] = {
      {"addRows", [&] { return store::addRows(u"s", u"t", {&bare_}); }},
      {"addRows", [&] { return store::addRows(u"s", u"t", {&bare_}, 2); }},
      {"updateRows", [&] { return store::updateRows(u"s", u"t", {&bare_}); }},
      {"deleteRows", [] { return store::deleteRows(u"s", u"t", u"p1", {u"r1"}); }},
  };
  for (const auto& op : operations) {
    service_.script(ScriptedAnswer::json(R"({"code":10000,"data":null})"));
    EXPECT_TRUE(op.call()) << op.name;
    service_.script(ScriptedAnswer::json(R"({"code":10001})"));
    EXPECT_FALSE(op.call()) << op.name;

    // Drops the records of earlier calls, so that the first LogError is the one from this call and
    // not from the previous operation.
    logger_->clear();
    service_.script(ScriptedAnswer::withContentType(500, "text/plain", "down"));
    EXPECT_FALSE(op.call()) << op.name;
    EXPECT_EQ(logger_->records(Kind::LogError).at(0).text,
              toUtf16(std::string("[VELASDK]TableStore::") + op.name + " - code:500"));
    // A failure status is an ordinary refusal and not an exception, so the last error stays
    // cleared.
    EXPECT_EQ(lastError().type, ErrorTypeNone) << op.name;
  }
}

}  // namespace
}  // namespace testing
}  // namespace vela
