// getRow and scanRows against the scripted service: the exact bodies, the
// rows made from an answer, and every way an answer fails to give rows, with
// the result, the factory's calls and the last error it leaves.
#include <gtest/gtest.h>

#include <functional>

#include "ServiceFixture.h"
#include "TestRow.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

using Kind = LogRecord::Kind;
namespace store = HttpClient::TableStore;

// The cast shares ownership with the row passed in and gives null for a row of another type. The
// tests dereference the result unchecked, so pass only rows that came from probe_'s factory.
std::shared_ptr<TestRow> asTestRow(const std::shared_ptr<ITableRow>& row) {
  return std::dynamic_pointer_cast<TestRow>(row);
}

// GoogleTest builds a new fixture object for each test, so probe_ and filter_ start fresh there. A
// test that loops over cases has to replace probe_ itself.
class RowReadTest : public ServiceFixture {
 protected:
  // The answer is scripted before the call, because the call reads it before returning. The
  // factory is taken from probe_ at that moment, so a probe replaced earlier in the test is the
  // one that counts.
  std::shared_ptr<ITableRow> getRow(const std::string& answer) {
    service_.script(ScriptedAnswer::json(answer));
    return store::getRow(u"sales", u"orders", u"p1", u"r1", probe_.factory());
  }
  std::vector<std::shared_ptr<ITableRow>> scanRows(const std::string& answer) {
    service_.script(ScriptedAnswer::json(answer));
    return store::scanRows(u"sales", u"orders", filter_.get(), probe_.factory());
  }
  // The probe keeps weak pointers, so a row counts as released once its last owner is gone. With
  // no rows made this is true as well, which is why the tests also check calls(). A result still
  // held by the test would make it false.
  bool allMadeRowsReleased() const {
    for (const auto& made : probe_.made()) {
      if (!made.expired()) return false;
    }
    return true;
  }

  RowFactoryProbe probe_;
  // Passed to scanRows as a raw pointer; the fixture keeps ownership, so the filter outlives the
  // call.
  std::shared_ptr<IRowScanFilter> filter_ = IRowScanFilter::create();
};

// The second answer row, p2/r2 with "Bob", must leave no trace: the factory runs once and the
// filled row holds only values of the first.
TEST_F(RowReadTest, GetRowSendsOneRowKeyAndFillsTheFactorysRowFromTheFirstAnswerRow) {
  const auto row = getRow(
      R"({"code":10000,"data":{"rows":[)"
      R"({"partition":"p1","rowKey":"r1","etag":"e1","name":"Ann","age":30,"score":2.5,"active":true},)"
      R"({"partition":"p2","rowKey":"r2","name":"Bob"}]}})");

  const RecordedRequest request = service_.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/thirdtable/table/sales/orders/rowkeys");
  EXPECT_EQ(request.body, R"({"owner":"app1","partition":"p1","rowKeys":["r1"]})");
  // The owner appears only in the body here, so it is asked for once.
  EXPECT_EQ(application_->ownerCalls(), 1);

  // These two stop the test on failure, since the lines below index made() and dereference the
  // row.
  ASSERT_EQ(probe_.calls(), 1);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row, probe_.made()[0].lock());  // the factory's own object, not a copy
  const auto filled = asTestRow(row);
  EXPECT_EQ(filled->getPartitionKey(), u"p1");
  EXPECT_EQ(filled->getRowKey(), u"r1");
  EXPECT_EQ(filled->getETag(), u"e1");
  EXPECT_EQ(filled->name, u"Ann");
  EXPECT_EQ(filled->age, 30);
  // 2.5 has an exact binary form, so plain equality is enough.
  EXPECT_EQ(filled->score, 2.5);
  EXPECT_EQ(filled->active, true);
  EXPECT_EQ(filled->deserializeCalls, 1);
  // The two records are the request and the response line. Comparing the whole list also rules out
  // an error record between or after them.
  EXPECT_EQ(logger_->kinds(), (std::vector<Kind>{Kind::Log, Kind::Log}));
}

// Only the request matters here; the empty answer just lets the call finish.
TEST_F(RowReadTest, ScanRowsSendsAFreshFilterAsItsDefaults) {
  scanRows(R"({"code":10000,"data":{"rows":[]}})");

  const RecordedRequest request = service_.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/thirdtable/table/sales/orders/data");
  // The comparison is on text, so member order counts: names come in alphabetical order at each
  // level, "owner" before "page" and "condition" before "fieldFilters". Unset values are sent as 0
  // or "" and not left out.
  EXPECT_EQ(request.body,
            R"({"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]},)"
            R"("owner":"app1","page":0,"pageSize":0,"partition":""})");
  EXPECT_EQ(application_->ownerCalls(), 1);
}

TEST_F(RowReadTest, ScanRowsSendsTheFiltersPartitionPagingAndComparisons) {
  filter_->setPartitionKey(u"p1");
  filter_->setPageNumber(2);
  filter_->setPageSize(50);
  filter_->setFilterCondition(MustPassOne);
  // push_back works on the filter's own list, and the body shows the comparisons in the order they
  // were added. The Long column goes out as type 1 and the String column as type 0, while the
  // value stays text in both: 30 is sent as "30".
  filter_->ColumnFilters().push_back(
      IColumnFilter::create(ITableColumn::create(u"age", Long, u"30"), GreaterOrEqual));
  filter_->ColumnFilters().push_back(
      IColumnFilter::create(ITableColumn::create(u"name", String, u"Ann"), Equal));

  scanRows(R"({"code":10000,"data":{"rows":[]}})");

  EXPECT_EQ(service_.requests().at(0).body,
            R"({"filterConditionList":{"condition":"MUST_PASS_ONE","fieldFilters":[)"
            R"({"compareOp":"GREATER_OR_EQUAL","field":{"name":"age","type":1,"value":"30"}},)"
            R"({"compareOp":"EQUAL","field":{"name":"name","type":0,"value":"Ann"}}]},)"
            R"("owner":"app1","page":2,"pageSize":50,"partition":"p1"})");
}

TEST_F(RowReadTest, ScanRowsReturnsOneFactoryRowPerAnswerRowInOrder) {
  const auto rows = scanRows(
      R"({"code":10000,"data":{"rows":[{"rowKey":"a","age":1},{"rowKey":"b"},{"rowKey":"c","age":3}]}})");

  // Must stop the test on a wrong count, because the loop indexes keys, which has three entries,
  // and the lines after it read rows[0] and rows[1].
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(probe_.calls(), 3);
  const char16_t* keys[] = {u"a", u"b", u"c"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Compares addresses: the returned pointer must be the very object the factory made for that
    // position.
    EXPECT_EQ(rows[i], probe_.made()[i].lock());
    EXPECT_EQ(rows[i]->getRowKey(), keys[i]);
  }
  EXPECT_EQ(asTestRow(rows[0])->age, 1);
  // Row "b" has no "age". An empty value shows that nothing is carried over from row "a", whose
  // age is 1.
  EXPECT_EQ(asTestRow(rows[1])->age, std::nullopt);
  EXPECT_EQ(lastError().type, ErrorTypeNone);
}

// The outcomes that give no rows. message nullptr: the last error stays
// cleared; otherwise it holds that message with ErrorType 2.
struct ReadFailure {
  // Printed with a failed expectation, to tell which case of the loop it belongs to.
  const char* label;
  const char* answer;
  // Shows how far the call got: 0 means it ended before any row was made, a higher number that it
  // failed while filling the last one.
  int factoryCalls;
  const char16_t* message;
};

// Left by both reads when "data" is absent. A "data" that is present but null gives no rows
// either, yet leaves the last error cleared.
constexpr char16_t kNoData[] = u"Key not found";
constexpr char16_t kNotAnObject[] = u"not an object";

// An answer of the wrong shape mostly gives a quiet null, and the factory is not called. The large
// code is 4294967296 + 10000, so a check on its low 32 bits alone would take it for 10000.
TEST_F(RowReadTest, GetRowFailures) {
  const ReadFailure cases[] = {
      {"rows empty", R"({"code":10000,"data":{"rows":[]}})", 0, nullptr},
      {"data null", R"({"code":10000,"data":null})", 0, nullptr},
      {"rows not an array", R"({"code":10000,"data":{"rows":{"rowKey":"r1"}}})", 0, nullptr},
      {"data without rows", R"({"code":10000,"data":{}})", 0, nullptr},
      {"code refused", R"({"code":10001,"data":{"rows":[{"rowKey":"r1"}]}})", 0, nullptr},
      {"code 2^32 + 10000", R"({"code":4294977296,"data":{"rows":[{"rowKey":"r1"}]}})", 0, nullptr},
      // Only the first element is looked at, even when a later one has "rowKey".
      {"first row without rowKey", R"({"code":10000,"data":{"rows":[{"partition":"p1"},{"rowKey":"r1"}]}})",
       0, nullptr},
      {"first row not an object", R"({"code":10000,"data":{"rows":["r1",{"rowKey":"r1"}]}})", 0, nullptr},
      {"data missing", R"({"code":10000})", 0, kNoData},
      // A null "rowKey" passes the presence test; reading it as text fails.
      {"rowKey null", R"({"code":10000,"data":{"rows":[{"rowKey":null}]}})", 1, u"not a string"},
  };
  for (const ReadFailure& c : cases) {
    // A new probe sets the call count and the list of made rows back to nothing, so each case is
    // judged alone.
    probe_ = RowFactoryProbe();
    // Without an old error in place, a cleared last error could not be told from one the call
    // never touched.
    presetLastError(u"from an earlier call");

    // The result is a temporary that ends with this statement, so the test itself keeps no row
    // alive when the release is checked below.
    EXPECT_EQ(getRow(c.answer), nullptr) << c.label;

    EXPECT_EQ(probe_.calls(), c.factoryCalls) << c.label;
    EXPECT_TRUE(allMadeRowsReleased()) << c.label;
    EXPECT_EQ(lastError().type, c.message ? ErrorTypeStandardException : ErrorTypeNone) << c.label;
    // An empty literal replaces nullptr, because comparing a string with a null character pointer
    // is undefined.
    EXPECT_EQ(lastError().message, c.message ? c.message : u"") << c.label;
  }
}

// A scan gives all rows or none: one bad row discards those already read. The factory runs before
// the element's shape is checked, so the answer with 7 in second place counts two calls, whereas
// getRow rejects a first element that is no object with none.
TEST_F(RowReadTest, ScanRowsFailures) {
  const ReadFailure cases[] = {
      {"rows empty", R"({"code":10000,"data":{"rows":[]}})", 0, nullptr},
      {"data null", R"({"code":10000,"data":null})", 0, nullptr},
      {"rows not an array", R"({"code":10000,"data":{"rows":"r1"}})", 0, nullptr},
      {"code refused", R"({"code":10001,"data":{"rows":[{"rowKey":"r1"}]}})", 0, nullptr},
      {"data missing", R"({"code":10000})", 0, kNoData},
      // The first row is made and read before the second fails; it is released.
      {"second row not an object", R"({"code":10000,"data":{"rows":[{"rowKey":"r1"},7]}})", 2,
       kNotAnObject},
      {"key member not text", R"({"code":10000,"data":{"rows":[{"rowKey":"r1"},{"partition":5}]}})", 2,
       u"not a string"},
  };
  for (const ReadFailure& c : cases) {
    probe_ = RowFactoryProbe();
    presetLastError(u"from an earlier call");

    EXPECT_EQ(scanRows(c.answer).size(), 0u) << c.label;

    EXPECT_EQ(probe_.calls(), c.factoryCalls) << c.label;
    EXPECT_TRUE(allMadeRowsReleased()) << c.label;
    EXPECT_EQ(lastError().type, c.message ? ErrorTypeStandardException : ErrorTypeNone) << c.label;
    EXPECT_EQ(lastError().message, c.message ? c.message : u"") << c.label;
  }
}

// deserialize reads "name" through ValueAsLong; "Ann" is no number.
TEST_F(RowReadTest, AnExceptionFromDeserializeReleasesEveryRowMadeInTheCall) {
  probe_.readNameAsLong = true;
  EXPECT_EQ(getRow(R"({"code":10000,"data":{"rows":[{"rowKey":"r1","name":"Ann"}]}})"), nullptr);
  EXPECT_EQ(probe_.calls(), 1);
  EXPECT_TRUE(allMadeRowsReleased());
  EXPECT_EQ(lastError().type, ErrorTypeStandardException);
  EXPECT_EQ(lastError().message, u"invalid stoll argument");
  // The exception's record comes after the request and response lines, so it is the last one.
  EXPECT_EQ(logger_->records().back().text,
            u"[END_API_IMPLEMENTATION][A generic exception caught] message[invalid stoll argument]");
  // Both reads log the same text for the same exception; the function name tells them apart.
  EXPECT_EQ(logger_->records().back().function, "vela::HttpClient::TableStore::getRow");

  // Replacing the probe also drops the flag, so it is set again.
  probe_ = RowFactoryProbe();
  probe_.readNameAsLong = true;
  // "7" converts, so the first row is complete when "Ann" fails in the second. Two calls and no
  // surviving row show that the finished row is given up too.
  EXPECT_TRUE(scanRows(R"({"code":10000,"data":{"rows":[{"rowKey":"r1","name":"7"},{"rowKey":"r2","name":"Ann"}]}})")
                  .empty());
  EXPECT_EQ(probe_.calls(), 2);
  EXPECT_TRUE(allMadeRowsReleased());
  EXPECT_EQ(lastError().message, u"invalid stoll argument");
  EXPECT_EQ(logger_->records().back().function, "vela::HttpClient::TableStore::scanRows");
}

TEST_F(RowReadTest, AnEmptyFactoryFailsOnlyWhenThereIsARowToFill) {
  // An empty std::function throws std::bad_function_call only when it is invoked, so an answer
  // without rows never reaches the exception.
  const store::RowFactory empty;
  const struct {
    const char* answer;
    const char16_t* message;  // nullptr: nothing to fill, last error cleared
  } cases[] = {
      {R"({"code":10000,"data":{"rows":[]}})", nullptr},
      {R"({"code":10000,"data":{"rows":[{"rowKey":"r1"}]}})", u"bad_function_call"},
  };
  for (const auto& c : cases) {
    service_.script(ScriptedAnswer::json(c.answer));
    EXPECT_EQ(store::getRow(u"s", u"t", u"p1", u"r1", empty), nullptr) << c.answer;
    EXPECT_EQ(lastError().type, c.message ? ErrorTypeStandardException : ErrorTypeNone) << c.answer;
    EXPECT_EQ(lastError().message, c.message ? c.message : u"") << c.answer;

    // Scripted again so that scanRows reads the same answer as getRow did.
    service_.script(ScriptedAnswer::json(c.answer));
    EXPECT_TRUE(store::scanRows(u"s", u"t", filter_.get(), empty).empty()) << c.answer;
    EXPECT_EQ(lastError().type, c.message ? ErrorTypeStandardException : ErrorTypeNone) << c.answer;
    EXPECT_EQ(lastError().message, c.message ? c.message : u"") << c.answer;
  }
}

// Callers must not pass these; the library answers with the failure value
// and a message that says what was wrong, and does not crash.
TEST_F(RowReadTest, NoFilterOrAnEmptyRowFromTheFactoryGivesTheFailureValue) {
  EXPECT_TRUE(store::scanRows(u"s", u"t", nullptr, probe_.factory()).empty());
  // Has to stay ahead of the getRow call below, which does send a request. Here it shows that the
  // missing filter is noticed before anything goes out.
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(lastError().type, ErrorTypeStandardException);
  EXPECT_EQ(lastError().message, u"scanRows needs a scan filter");

  // The answers below hold a valid row, so that the call gets as far as asking the factory.
  probe_.returnEmpty = true;
  EXPECT_EQ(getRow(R"({"code":10000,"data":{"rows":[{"rowKey":"r1"}]}})"), nullptr);
  EXPECT_EQ(lastError().type, ErrorTypeStandardException);
  EXPECT_EQ(lastError().message, u"the row factory returned an empty row");

  EXPECT_TRUE(scanRows(R"({"code":10000,"data":{"rows":[{"rowKey":"r1"}]}})").empty());
  EXPECT_EQ(lastError().message, u"the row factory returned an empty row");
}

// A standard exception sets the last error; anything else only logs.
TEST_F(RowReadTest, AFactoryThatThrowsEndsInTheMatchingHandler) {
  const std::string answer = R"({"code":10000,"data":{"rows":[{"rowKey":"r1"}]}})";
  service_.script(ScriptedAnswer::json(answer));
  EXPECT_EQ(store::getRow(u"s", u"t", u"p", u"r",
                          []() -> std::shared_ptr<ITableRow> { throw std::runtime_error("no rows today"); }),
            nullptr);
  EXPECT_EQ(lastError().type, ErrorTypeStandardException);
  EXPECT_EQ(lastError().message, u"no rows today");

  // Clears what getRow left behind, so that the last record belongs to scanRows. The preset error
  // then shows that the call clears it.
  logger_->clear();
  presetLastError(u"from an earlier call");
  service_.script(ScriptedAnswer::json(answer));
  // An int does not derive from std::exception, so only a catch-all handler can take it, and there
  // is no message text to pass on.
  EXPECT_TRUE(store::scanRows(u"s", u"t", filter_.get(), []() -> std::shared_ptr<ITableRow> { throw 42; })
                  .empty());
  EXPECT_EQ(lastError().type, ErrorTypeNone);
  EXPECT_EQ(lastError().message, u"");
  const LogRecord record = logger_->records().back();
  EXPECT_EQ(record.kind, Kind::LogWithLocation);
  EXPECT_EQ(record.text, u"[END_API_IMPLEMENTATION]unknown exception occurred");
  EXPECT_EQ(record.function, "vela::HttpClient::TableStore::scanRows");
  EXPECT_EQ(record.tag, u"[VELASDK]");
}

}  // namespace
}  // namespace testing
}  // namespace vela
