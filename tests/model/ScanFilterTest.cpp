#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "vela/ScanFilter.h"

namespace vela {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each call makes a new object, so comparing pointers tells two of these columns apart although
// their contents are equal.
std::shared_ptr<ITableColumn> ageColumn() { return ITableColumn::create(u"age", Long, u"30"); }

// These integers and condition, no partition key and no column filter.
void expectOnly(IRowScanFilter& filter, int32_t pageSize, int32_t pageNumber,
                FilterConditon condition) {
  EXPECT_EQ(filter.getPageSize(), pageSize);
  EXPECT_EQ(filter.getPageNumber(), pageNumber);
  EXPECT_EQ(filter.getFilterCondition(), condition);
  EXPECT_EQ(filter.getPartitionKey(), u"");
  EXPECT_THAT(filter.ColumnFilters(), IsEmpty());
}

void expectDefaults(IRowScanFilter& filter) { expectOnly(filter, 0, 0, MustPassAll); }

TEST(RowScanFilter, CreateAndDefaultGiveAnEmptyFirstPage) {
  const std::shared_ptr<IRowScanFilter> created = IRowScanFilter::create();
  ASSERT_NE(created, nullptr);
  expectDefaults(*created);
  RowScanFilter constructed;
  expectDefaults(constructed);
}

// The page size of -1 and the cast 2 must come back as they went in, so code that reads a filter
// cannot count on the setters to have checked ranges.
TEST(RowScanFilter, SettersStoreValuesUnchecked) {
  RowScanFilter filter;
  filter.setPageSize(-1);
  filter.setPageNumber(0);
  filter.setPartitionKey(u"");
  filter.setFilterCondition(static_cast<FilterConditon>(2));
  EXPECT_EQ(filter.getPageSize(), -1);
  EXPECT_EQ(filter.getPageNumber(), 0);
  EXPECT_EQ(filter.getPartitionKey(), u"");
  EXPECT_EQ(filter.getFilterCondition(), 2);
}

TEST(RowScanFilter, ColumnFiltersIsTheFiltersOwnList) {
  const std::shared_ptr<IRowScanFilter> filter = IRowScanFilter::create();
  const auto first = IColumnFilter::create(ageColumn(), Greater);
  const auto second = IColumnFilter::create(ageColumn(), Less);
  // ColumnFilters() has to return a reference: a push_back or clear on the result of one call must
  // show in the next. ElementsAre compares the shared pointers, so it checks identity and order.
  filter->ColumnFilters().push_back(first);
  filter->ColumnFilters().push_back(second);
  EXPECT_THAT(filter->ColumnFilters(), ElementsAre(first, second));
  filter->ColumnFilters().clear();
  EXPECT_THAT(filter->ColumnFilters(), IsEmpty());
}

// A scan filter with every field set and one column filter in its list.
class FilledScanFilter : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so columnFilter exists here although it is
  // declared further down.
  FilledScanFilter() {
    source.setPageSize(50);
    source.setPageNumber(3);
    // Forty characters do not fit the short-string buffers of the common standard libraries, so
    // moving this key hands over heap storage.
    source.setPartitionKey(std::u16string(40, u'p'));
    source.setFilterCondition(MustPassOne);
    source.ColumnFilters().push_back(columnFilter);
  }

  void expectFilled(RowScanFilter& filter) {
    EXPECT_EQ(filter.getPageSize(), 50);
    EXPECT_EQ(filter.getPageNumber(), 3);
    EXPECT_EQ(filter.getPartitionKey(), std::u16string(40, u'p'));
    EXPECT_EQ(filter.getFilterCondition(), MustPassOne);
    EXPECT_THAT(filter.ColumnFilters(), ElementsAre(columnFilter));
  }

  // What a move leaves behind: the integers, no key and no list.
  void expectMovedFrom(RowScanFilter& filter) { expectOnly(filter, 50, 3, MustPassOne); }

  // GoogleTest builds a new fixture for each test, so an operator changed through a copy in one
  // test does not reach the next.
  const std::shared_ptr<IColumnFilter> columnFilter = IColumnFilter::create(ageColumn(), Equal);
  RowScanFilter source;
};

TEST_F(FilledScanFilter, CopiesShareTheColumnFiltersButNotTheList) {
  RowScanFilter copied(source);
  RowScanFilter assigned;
  assigned = source;
  for (RowScanFilter* copy : {&copied, &assigned}) {
    // This still holds on the second pass, after the first has changed the shared operator,
    // because expectFilled compares the column filter's pointer and not its content.
    expectFilled(*copy);
    copy->ColumnFilters().front()->setFilterComparerOp(LessOrEqual);
    EXPECT_EQ(source.ColumnFilters().front()->getFilterComparerOp(), LessOrEqual);
    copy->ColumnFilters().push_back(IColumnFilter::create(ageColumn(), Less));
  }
  // Each copy now lists two filters; the source must still list one.
  EXPECT_THAT(source.ColumnFilters(), ElementsAre(columnFilter));
}

TEST_F(FilledScanFilter, MoveConstructionTakesTheKeyAndTheList) {
  RowScanFilter moved(std::move(source));
  expectFilled(moved);
  // Reading source after the move is intended here: the test fixes its exact state, where the
  // standard promises only a valid but unspecified string.
  expectMovedFrom(source);
}

TEST_F(FilledScanFilter, MoveAssignmentTakesTheKeyAndTheList) {
  RowScanFilter assigned;
  // This entry must be gone after the assignment, since expectFilled accepts columnFilter as the
  // only element.
  assigned.ColumnFilters().push_back(IColumnFilter::create(ageColumn(), Less));
  assigned = std::move(source);
  expectFilled(assigned);
  expectMovedFrom(source);
}

TEST(ColumnFilter, CreateKeepsTheVeryColumnAndAnyOperator) {
  const std::shared_ptr<ITableColumn> column = ageColumn();
  const std::shared_ptr<IColumnFilter> filter =
      IColumnFilter::create(column, static_cast<ColumnFilterCompareOp>(7));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->getFilterValue(), column);  // the same object, not a copy
  EXPECT_EQ(filter->getFilterComparerOp(), 7);

  // A null column is accepted and read back as null, so users of getFilterValue must be ready for
  // it.
  const std::shared_ptr<IColumnFilter> empty = IColumnFilter::create(nullptr, Less);
  EXPECT_EQ(empty->getFilterValue(), nullptr);
}

TEST(ColumnFilter, DefaultHasNoColumnAndComparesForEquality) {
  const ColumnFilter filter;
  EXPECT_EQ(filter.getFilterValue(), nullptr);
  EXPECT_EQ(filter.getFilterComparerOp(), Equal);
}

TEST(ColumnFilter, CopiesShareTheColumn) {
  const std::shared_ptr<ITableColumn> column = ageColumn();
  const ColumnFilter source(column, GreaterOrEqual);
  ColumnFilter copied(source);
  ColumnFilter assigned;
  assigned = source;
  for (const ColumnFilter* copy : {&copied, &assigned}) {
    // Equal pointers mean one shared column, so a change made to it through a copy would also be
    // seen through the source.
    EXPECT_EQ(copy->getFilterValue(), column);
    EXPECT_EQ(copy->getFilterComparerOp(), GreaterOrEqual);
  }
  EXPECT_EQ(source.getFilterValue(), column);
}

TEST(ColumnFilter, MovesTakeTheColumnAndCopyTheOperator) {
  const std::shared_ptr<ITableColumn> column = ageColumn();
  ColumnFilter source(column, Greater);
  const ColumnFilter moved(std::move(source));
  EXPECT_EQ(moved.getFilterValue(), column);
  EXPECT_EQ(moved.getFilterComparerOp(), Greater);
  // Moving a shared_ptr leaves it null, while moving an enum merely copies it; hence the column
  // goes and the operator stays.
  EXPECT_EQ(source.getFilterValue(), nullptr);
  EXPECT_EQ(source.getFilterComparerOp(), Greater);

  ColumnFilter other(column, Less);
  // Starts with another column and another operator, so the checks below fail if the assignment
  // leaves either in place.
  ColumnFilter assigned(ageColumn(), Equal);
  assigned = std::move(other);
  EXPECT_EQ(assigned.getFilterValue(), column);
  EXPECT_EQ(assigned.getFilterComparerOp(), Less);
  EXPECT_EQ(other.getFilterValue(), nullptr);
  EXPECT_EQ(other.getFilterComparerOp(), Less);
}

}  // namespace
}  // namespace vela
