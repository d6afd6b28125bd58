// The row helpers against the real service: a mapped row of every member
// type and edge value comes back equal, the page loop reads every page of a
// partition, and a dynamic row reads what it is given and writes it back.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "EveryTypeRow.h"
#include "ServiceTest.h"
#include "vela/DynamicRow.h"
#include "vela/ScanPages.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

class RowHelpersTest : public ServiceTest {};

// Gives one extreme of each field per call. The low case leaves the maybe fields as they were
// constructed, so both assigned and untouched ones get tested.
EveryTypeFields edges(bool highest) {
  EveryTypeFields f;
  // Mixes accented and CJK letters, a character that takes two UTF-16 units, and the quote and
  // backslash that text formats must escape.
  f.text = highest ? u"Zo\u00eb \u6771\u4eac \U0001F600 \"q\" \\" : u"";
  f.flag = highest;
  f.wide = highest ? INT64_MAX : INT64_MIN;
  f.narrow = highest ? INT32_MAX : INT32_MIN;
  f.shortInt = highest ? INT16_MAX : INT16_MIN;
  f.tiny = highest ? INT8_MAX : INT8_MIN;
  f.unsignedNarrow = highest ? UINT32_MAX : 0;
  // The top value here is INT64_MAX, 2^63 - 1, and not UINT64_MAX, so it still fits a signed
  // 64-bit number.
  f.unsignedWide = highest ? static_cast<uint64_t>(INT64_MAX) : 0;
  // Negative zero equals 0.0 under ==, so a plain comparison would not notice a lost sign.
  f.real = highest ? DBL_MAX : -0.0;
  f.single = highest ? FLT_MAX : -FLT_MAX;
  if (highest) {
    // Empty text and false are assigned on purpose: they are values, and must not be confused with
    // a field that was left alone.
    f.maybeText = u"";
    f.maybeWide = INT64_MIN;
    f.maybeReal = -123456.125;
    f.maybeFlag = false;
  }
  return f;
}

TEST_F(RowHelpersTest, AMappedRowComesBackEqualForEveryTypeAndEdgeValue) {
  const std::u16string ns = uniqueName(u"ns");
  makeTable(ns, u"t");
  for (bool highest : {true, false}) {
    EveryTypeRow written;
    static_cast<EveryTypeFields&>(written) = edges(highest);
    written.setPartitionKey(u"p1");
    written.setRowKey(highest ? u"high" : u"low");
    ASSERT_TRUE(store::addRows(ns, u"t", {&written}));

    // Casting a null pointer yields null, so a missing row reaches the check below. The cast fits
    // because the factory passed here makes this very type.
    const auto read = std::static_pointer_cast<EveryTypeRow>(store::getRow(
        ns, u"t", u"p1", written.getRowKey(), [] { return std::make_shared<EveryTypeRow>(); }));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(describe(*read), describe(written));
  }
}

TEST_F(RowHelpersTest, ThePageLoopReadsEveryPageOfAPartition) {
  const std::u16string ns = uniqueName(u"ns");
  makeTable(ns, u"t");
  std::vector<DynamicRow> rows;
  for (int n = 0; n < 7; ++n) {
    // One digit per key, r0 to r6, keeps key order equal to number order; more than ten rows would
    // need wider keys.
    rows.emplace_back(u"p1", u"r" + std::u16string(1, static_cast<char16_t>(u'0' + n)));
    rows.back().setLong(u"n", n);
  }
  // The pointers are collected only once rows has stopped growing, because emplace_back may move
  // the elements and leave earlier pointers dangling.
  std::vector<ITableRow*> borrowed;
  for (DynamicRow& row : rows) borrowed.push_back(&row);
  ASSERT_TRUE(store::addRows(ns, u"t", borrowed));

  // With seven rows, size 3 takes pages of 3, 3 and 1. Size 7 fills its first page exactly, so a
  // second call is expected to find the end. Sizes 100 and 0 are expected to finish in one call.
  const struct {
    int32_t pageSize;
    int32_t calls;
  } cases[] = {{3, 3}, {7, 2}, {100, 1}, {0, 1}};
  for (const auto& c : cases) {
    auto filter = IRowScanFilter::create();
    filter->setPartitionKey(u"p1");
    filter->setPageSize(c.pageSize);
    const auto scanned =
        store::scanAllRows(ns, u"t", filter.get(), [] { return std::make_shared<DynamicRow>(); });
    EXPECT_EQ(scanned.summary.end, store::ScanEnd::LastPage) << c.pageSize;
    EXPECT_EQ(scanned.summary.calls, c.calls) << c.pageSize;
    ASSERT_EQ(scanned.rows.size(), 7u) << c.pageSize;
    for (int64_t n = 0; n < 7; ++n) {
      // Row n must hold the number n, which checks the order across page borders as well as the
      // count.
      EXPECT_EQ(static_cast<DynamicRow&>(*scanned.rows[n]).getLong(u"n"), n) << c.pageSize;
    }
  }
}

TEST_F(RowHelpersTest, ADynamicRowWritesBackWhatItRead) {
  const std::u16string ns = uniqueName(u"ns");
  makeTable(ns, u"t");
  DynamicRow row(u"p1", u"r1");
  row.setString(u"name", u"Ada");
  row.setDouble(u"score", 2.5);
  row.setBool(u"active", true);
  ASSERT_TRUE(store::addRows(ns, u"t", {&row}));

  const auto factory = [] { return std::make_shared<DynamicRow>(); };
  auto read = std::static_pointer_cast<DynamicRow>(store::getRow(ns, u"t", u"p1", u"r1", factory));
  ASSERT_NE(read, nullptr);
  read->setLong(u"age", 36);
  ASSERT_TRUE(store::updateRows(ns, u"t", {read.get()}));  // with the entity tag it read

  const auto again =
      std::static_pointer_cast<DynamicRow>(store::getRow(ns, u"t", u"p1", u"r1", factory));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getString(u"name"), u"Ada");
  EXPECT_EQ(again->getDouble(u"score"), 2.5);
  EXPECT_EQ(again->getBool(u"active"), true);
  EXPECT_EQ(again->getLong(u"age"), 36);
  EXPECT_NE(again->getETag(), read->getETag());
}

}  // namespace
}  // namespace testing
}  // namespace vela
