// The page loop against the scripted service: how many calls it makes for
// 0, 1, a full and many pages, where it stops, and what a failure part-way
// leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ServiceFixture.h"
#include "cpprest/json.h"
#include "vela/DynamicRow.h"
#include "vela/RowMapping.h"
#include "vela/ScanPages.h"

namespace vela {
namespace testing {
namespace {

namespace store = HttpClient::TableStore;
using store::ScanEnd;

class NumberedRow final : public MappedRow<NumberedRow> {
 public:
  int64_t n = -1;
  static constexpr auto columns() { return vela::columns(column(u"n", &NumberedRow::n)); }
};

// One page of a scan answer: rows n = first .. first + count - 1.
std::string page(int first, int count) {
  std::string rows;
  for (int n = first; n < first + count; ++n) {
    if (!rows.empty()) rows += ",";
    rows += R"({"partition":"p1","rowKey":"r)" + std::to_string(100000 + n) +
            R"(","etag":"e","n":)" + std::to_string(n) + "}";
  }
  return R"({"code":10000,"data":{"hasMore":false,"page":0,"pageSize":0,"rows":[)" + rows + "]}}";
}

class ScanPagesTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    filter_->setPartitionKey(u"p1");
  }

  // Scripts pages of the given sizes, rows numbered on from page to page.
  void scriptPages(const std::vector<int>& sizes) {
    int first = 0;
    for (int size : sizes) {
      service_.script(ScriptedAnswer::json(page(first, size)));
      first += size;
    }
  }

  // The "page" member of every scan request sent since the first `from`.
  std::vector<int> pagesAsked(std::size_t from = 0) const {
    std::vector<int> pages;
    const std::vector<RecordedRequest> requests = service_.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      pages.push_back(web::json::value::parse(requests[i].body).at("page").as_integer());
    }
    return pages;
  }

  store::ScanSummary scanNumbers(std::vector<int64_t>& seen) {
    return store::forEachRow<NumberedRow>(u"hr", u"people", filter_.get(),
                                          [&](const NumberedRow& row) { seen.push_back(row.n); });
  }

  std::shared_ptr<IRowScanFilter> filter_ = IRowScanFilter::create();
};

std::vector<int64_t> upTo(int64_t count) {
  std::vector<int64_t> numbers;
  for (int64_t n = 0; n < count; ++n) numbers.push_back(n);
  return numbers;
}

TEST_F(ScanPagesTest, ReadsPagesUntilAShortOne) {
  const struct {
    const char* what;
    int32_t pageSize;
    std::vector<int> pages;  // rows on each page the service gives
  } cases[] = {
      {"no rows", 2, {0}},
      {"one row", 2, {1}},
      {"exactly a page", 2, {2, 0}},
      {"many pages", 2, {2, 2, 2, 1}},
      {"page size 0 is the service's 100", 0, {100, 3}},
      {"the service gives at most 1000", 1500, {1000, 0}},
  };
  for (const auto& c : cases) {
    const std::size_t before = service_.requests().size();
    filter_->setPageSize(c.pageSize);
    scriptPages(c.pages);

    std::vector<int64_t> seen;
    const store::ScanSummary summary = scanNumbers(seen);

    int total = 0;
    std::vector<int> asked;
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      total += c.pages[i];
      asked.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(summary.end, ScanEnd::LastPage) << c.what;
    EXPECT_EQ(summary.calls, static_cast<int32_t>(c.pages.size())) << c.what;
    EXPECT_EQ(summary.lastPage, static_cast<int32_t>(c.pages.size()) - 1) << c.what;
    EXPECT_EQ(summary.rows, static_cast<std::size_t>(total)) << c.what;
    EXPECT_EQ(seen, upTo(total)) << c.what;
    EXPECT_EQ(pagesAsked(before), asked) << c.what;
    EXPECT_EQ(filter_->getPageNumber(), 0) << c.what;
  }
}

TEST_F(ScanPagesTest, StartsAtTheFiltersPageNumberAndPutsItBack) {
  filter_->setPageSize(2);
  filter_->setPageNumber(5);
  scriptPages({2, 1});
  std::vector<int64_t> seen;
  const store::ScanSummary summary = scanNumbers(seen);
  EXPECT_EQ(pagesAsked(), (std::vector<int>{5, 6}));
  EXPECT_EQ(summary.lastPage, 6);
  EXPECT_EQ(filter_->getPageNumber(), 5);
}

// The third call fails in two ways: the connection closes without an answer
// (a standard exception inside the library), and the answer holds a row the
// row class refuses. Either way the loop stops there, calls nothing more,
// and the last error is what that call left.
TEST_F(ScanPagesTest, AFailureOnTheThirdPageEndsTheScanWithTheLastErrorAsThatCallLeftIt) {
  filter_->setPageSize(2);
  // The message a failing scanRows leaves, to compare the loop's with.
  service_.script(ScriptedAnswer::closeWithoutAnswer());
  EXPECT_TRUE(store::scanRows(u"hr", u"people", filter_.get(), [] {
                return std::make_shared<NumberedRow>();
              }).empty());
  const LastError wireFailure = lastError();
  ASSERT_EQ(wireFailure.type, ErrorTypeStandardException);
  // A call after the failure would get a full page and show in the pages asked.
  service_.setDefaultAnswer(ScriptedAnswer::json(page(100, 2)));

  const struct {
    const char* what;
    ScriptedAnswer third;
    std::u16string message;
  } cases[] = {
      {"closed without an answer", ScriptedAnswer::closeWithoutAnswer(), wireFailure.message},
      {"a row the class refuses",
       ScriptedAnswer::json(
           R"({"code":10000,"data":{"rows":[{"partition":"p1","rowKey":"r9","etag":"e","n":"nine"}]}})"),
       u"invalid stoll argument"},
  };
  for (const auto& c : cases) {
    const std::size_t before = service_.requests().size();
    filter_->setPageNumber(0);
    scriptPages({2, 2});
    service_.script(c.third);

    const auto scanned = store::scanAllRows<NumberedRow>(u"hr", u"people", filter_.get());

    EXPECT_EQ(scanned.summary.end, ScanEnd::Failed) << c.what;
    EXPECT_TRUE(scanned.summary.failed()) << c.what;
    EXPECT_EQ(scanned.summary.calls, 3) << c.what;
    EXPECT_EQ(scanned.summary.lastPage, 2) << c.what;  // where to resume
    EXPECT_EQ(scanned.summary.rows, 4u) << c.what;
    ASSERT_EQ(scanned.rows.size(), 4u) << c.what;  // the pages before the failure
    EXPECT_EQ(scanned.rows[3]->n, 3) << c.what;
    EXPECT_EQ(lastError().type, ErrorTypeStandardException) << c.what;
    EXPECT_EQ(lastError().message, c.message) << c.what;
    EXPECT_EQ(pagesAsked(before), (std::vector<int>{0, 1, 2})) << c.what;
    EXPECT_EQ(filter_->getPageNumber(), 0) << c.what;
  }
}

TEST_F(ScanPagesTest, TheCallbackStopsTheScanWithFalse) {
  filter_->setPageSize(2);
  scriptPages({2, 2, 2});
  std::vector<int64_t> seen;
  const store::ScanSummary summary =
      store::forEachRow<NumberedRow>(u"hr", u"people", filter_.get(), [&](const NumberedRow& row) {
        seen.push_back(row.n);
        return seen.size() < 3;
      });
  EXPECT_EQ(summary.end, ScanEnd::Stopped);
  EXPECT_EQ(summary.calls, 2);
  EXPECT_EQ(summary.rows, 3u);
  EXPECT_EQ(seen, upTo(3));
  EXPECT_EQ(lastError().type, ErrorTypeNone);
}

// A service that ignores the page number answers every call with the same
// full page; the loop must end rather than read it forever.
TEST_F(ScanPagesTest, APageThatBeginsWithTheRowOfThePageBeforeEndsTheScan) {
  filter_->setPageSize(2);
  service_.setDefaultAnswer(ScriptedAnswer::json(page(0, 2)));
  std::vector<int64_t> seen;
  const store::ScanSummary summary = scanNumbers(seen);
  EXPECT_EQ(summary.end, ScanEnd::RepeatedPage);
  EXPECT_EQ(summary.calls, 2);
  EXPECT_EQ(seen, upTo(2));
}

TEST_F(ScanPagesTest, TakesTheCallersFactoryAndHandsOverSharedPointers) {
  filter_->setPageSize(2);
  scriptPages({2, 1});
  const auto factory = [] {
    return std::static_pointer_cast<ITableRow>(std::make_shared<DynamicRow>());
  };
  std::vector<std::shared_ptr<ITableRow>> kept;
  store::forEachRow(u"hr", u"people", filter_.get(), factory,
                    [&](const std::shared_ptr<ITableRow>& row) { kept.push_back(row); });
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(static_cast<DynamicRow&>(*kept[2]).getLong(u"n"), 2);
  EXPECT_EQ(kept[2]->getRowKey(), u"r100002");

  scriptPages({1});
  const auto scanned = store::scanAllRows(u"hr", u"people", filter_.get(), factory);
  ASSERT_EQ(scanned.rows.size(), 1u);
  EXPECT_EQ(static_cast<DynamicRow&>(*scanned.rows[0]).getLong(u"n"), 0);
}

TEST_F(ScanPagesTest, ANegativePageOrPageSizeIsRefusedBeforeAnyCall) {
  filter_->setPageSize(-1);
  std::vector<int64_t> seen;
  EXPECT_THROW(scanNumbers(seen), std::invalid_argument);
  filter_->setPageSize(10);
  filter_->setPageNumber(-1);
  EXPECT_THROW(scanNumbers(seen), std::invalid_argument);
  EXPECT_TRUE(service_.requests().empty());
}

}  // namespace
}  // namespace testing
}  // namespace vela
