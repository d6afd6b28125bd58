// The generic row against the library's own column bag.
#include "GenericRow.h"

#include <gtest/gtest.h>

#include "ScanRequest.h"

namespace velatable {
namespace {

using vela::ITableColumn;

// Columns are compared by position, so the order of the set calls counts as much as name, type and
// text. The second set of "age" must change the first column to 31 and not append a fifth.
TEST(GenericRow, SerializesEachFieldWithTheLibrarysText) {
  GenericRow row("p", "r", "*");
  row.set("age", int64_t{30});
  row.set("score", 2.5);
  row.set("ok", true);
  // The row takes UTF-8 and the bag holds UTF-16, so a letter outside ASCII shows that the text is
  // converted and not copied byte by byte.
  row.set("name", std::string("Zoë"));
  row.set("age", int64_t{31});  // replaces, keeping its place

  vela::TableRowSerializeContext bag;
  row.serialize(&bag);
  const auto& columns = bag.getColumns();
  // An assert and not an expect, because the loop below indexes expected by the number of columns:
  // a fifth one would read past the array's end.
  ASSERT_EQ(columns.size(), 4u);
  const struct {
    const char16_t* name;
    vela::TableValueType type;
    // Doubles go to the bag with six decimals, 2.5 as 2.500000, unlike the short text that
    // formatDouble gives.
    const char16_t* text;
  } expected[] = {
      {u"age", vela::Long, u"31"},
      {u"score", vela::Double, u"2.500000"},
      {u"ok", vela::Bool, u"true"},
      {u"name", vela::String, u"Zoë"},
  };
  for (size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(columns[i]->getColumnName(), expected[i].name);
    EXPECT_EQ(columns[i]->getValueType(), expected[i].type);
    EXPECT_EQ(columns[i]->getValue(), expected[i].text);
  }
}

TEST(GenericRow, DeserializesEveryColumnOfTheBag) {
  auto bag = vela::ITableRowSerializeContext::create();
  bag->addColumn(ITableColumn::create(u"age", vela::Long, u"30"));
  bag->addColumn(ITableColumn::create(u"score", vela::Double, u"2.500000"));
  bag->addColumn(ITableColumn::create(u"ok", vela::Bool, u"false"));
  bag->addColumn(ITableColumn::create(u"name", vela::String, u"x"));
  // A type the tool does not know keeps its text.
  bag->addColumn(ITableColumn::create(u"odd", static_cast<vela::TableValueType>(7), u"?"));
  // The last column of a name wins, as in the bag's own lookup.
  bag->addColumn(ITableColumn::create(u"age", vela::Long, u"31"));

  GenericRow row;
  // A field set before the read must be gone after it: deserialize replaces the row's fields and
  // does not merge into them.
  row.set("stale", int64_t{1});
  row.deserialize(bag.get());
  // Six columns give five fields, since the two age columns share one.
  ASSERT_EQ(row.fields().size(), 5u);
  EXPECT_EQ(row.find("stale"), nullptr);
  EXPECT_EQ(*row.find("age"), TypedValue(int64_t{31}));
  EXPECT_EQ(*row.find("score"), TypedValue(2.5));
  EXPECT_EQ(*row.find("ok"), TypedValue(false));
  EXPECT_EQ(*row.find("name"), TypedValue(std::string("x")));
  EXPECT_EQ(*row.find("odd"), TypedValue(std::string("?")));
}

TEST(GenericRow, ABadNumberTextFailsTheRead) {
  auto bag = vela::ITableRowSerializeContext::create();
  bag->addColumn(ITableColumn::create(u"age", vela::Long, u"x1"));
  GenericRow row;
  try {
    row.deserialize(bag.get());
    ADD_FAILURE() << "accepted a Long column holding x1";
  } catch (const std::invalid_argument& error) {
    // The conversion finds no digit at the x and throws. The wording is the one Microsoft's
    // standard library uses for std::stoll; other standard libraries word it differently, so the
    // check holds only with that one.
    EXPECT_STREQ(error.what(), "invalid stoll argument");
  }
}

TEST(ScanRequest, MakesOneColumnFilterPerCondition) {
  const ScanRequest request{"berlin",
                            {{"age", vela::GreaterOrEqual, int64_t{30}},
                             {"name", vela::Equal, std::string("Mia")}},
                            true};
  // The last member of the request chooses how conditions combine: true gives MustPassOne, false,
  // as in the last check of the test, MustPassAll. Page number and size are passed through as
  // given.
  const auto filter = makeScanFilter(request, 3, 50);
  EXPECT_EQ(filter->getPartitionKey(), u"berlin");
  EXPECT_EQ(filter->getPageNumber(), 3);
  EXPECT_EQ(filter->getPageSize(), 50);
  EXPECT_EQ(filter->getFilterCondition(), vela::MustPassOne);
  const auto& filters = filter->ColumnFilters();
  // Stops here on a wrong count, since the lines below index both filters.
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0]->getFilterComparerOp(), vela::GreaterOrEqual);
  EXPECT_EQ(filters[0]->getFilterValue()->getColumnName(), u"age");
  EXPECT_EQ(filters[0]->getFilterValue()->getValueType(), vela::Long);
  EXPECT_EQ(filters[0]->getFilterValue()->getValue(), u"30");
  EXPECT_EQ(filters[1]->getFilterValue()->getValueType(), vela::String);
  EXPECT_EQ(filters[1]->getFilterValue()->getValue(), u"Mia");

  EXPECT_EQ(makeScanFilter(ScanRequest{"p", {}, false}, 1, 10)->getFilterCondition(), vela::MustPassAll);
}

}  // namespace
}  // namespace velatable
