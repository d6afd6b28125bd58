// The column bag: columns in order of addition, looked up by exact name, the
// last added column of a name winning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Text.h"
#include "vela/TableRow.h"

namespace vela {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The value serves to label columns of the same name. The tests compare pointers, so two columns
// stay distinct even when their texts are equal.
std::shared_ptr<ITableColumn> column(const std::u16string& name,
                                     const std::u16string& value = u"") {
  return ITableColumn::create(name, String, value);
}

// A bag holding a, b and a second a, in that order.
class BagWithDuplicate : public ::testing::Test {
 protected:
  // The columns and the bag are initialised before this body runs, although they are declared
  // below it.
  BagWithDuplicate() {
    bag.addColumn(firstA);
    bag.addColumn(b);
    bag.addColumn(secondA);
  }

  const std::shared_ptr<ITableColumn> firstA = column(u"a", u"1");
  const std::shared_ptr<ITableColumn> b = column(u"b");
  const std::shared_ptr<ITableColumn> secondA = column(u"a", u"2");
  TableRowSerializeContext bag;
};

TEST(TableRowSerializeContext, NewBagIsEmpty) {
  const std::shared_ptr<ITableRowSerializeContext> created = ITableRowSerializeContext::create();
  // The cast gives access to getColumns() and also checks which class create() makes, since it
  // yields null for another one. The raw pointer owns nothing; created keeps the bag alive.
  auto* bag = dynamic_cast<TableRowSerializeContext*>(created.get());
  ASSERT_NE(bag, nullptr);
  EXPECT_THAT(bag->getColumns(), IsEmpty());
  EXPECT_EQ(bag->getColumn(u"a"), nullptr);
  EXPECT_EQ(bag->getColumn(u""), nullptr);
}

TEST_F(BagWithDuplicate, ListsEveryColumnAndFindsTheLastOfAName) {
  EXPECT_THAT(bag.getColumns(), ElementsAre(firstA, b, secondA));
  // The columns named a sit at positions 0 and 2. Both are listed, but the lookup gives the one at
  // 2.
  EXPECT_EQ(bag.getColumn(u"a"), secondA);
  EXPECT_EQ(bag.getColumn(u"b"), b);
}

TEST_F(BagWithDuplicate, MatchesNamesExactly) {
  const char16_t* misses[] = {
      u"A",   // case matters
      u"a ",  // nothing is trimmed
      u" a",  // nothing is trimmed
      u"",    // no column has the empty name
      u"ab",  // no prefix match
  };
  for (const char16_t* name : misses) {
    // The name goes into the failure message as UTF-8, so that a failing entry can be told from
    // the others.
    EXPECT_EQ(bag.getColumn(name), nullptr) << text::toUtf8(name);
  }
  EXPECT_THAT(bag.getColumns(), ElementsAre(firstA, b, secondA));
}

// Small bags are searched and wide ones indexed: after every addition, on
// either side of that switch, each name gives its last column and a copy
// gives the same. Five names (two longer than a short string holds) repeat
// through 20 columns.
TEST(TableRowSerializeContext, FindsTheLastOfEachNameAtEverySize) {
  const std::u16string names[] = {u"a", u"b", u"a_longer_name", u"", u"another_long_one"};
  TableRowSerializeContext bag;
  std::map<std::u16string, std::shared_ptr<ITableColumn>> last;
  std::vector<std::shared_ptr<ITableColumn>> added;
  for (int i = 0; i < 20; ++i) {
    const std::u16string& name = names[(i * 3) % 5];
    const std::shared_ptr<ITableColumn> made = column(name, text::toUtf16(std::to_string(i)));
    bag.addColumn(made);
    last[name] = made;
    added.push_back(made);
    TableRowSerializeContext copy(bag);
    for (TableRowSerializeContext* each : {&bag, &copy}) {
      EXPECT_EQ(each->getColumns(), added) << i;
      for (const std::u16string& probe : names) {
        const auto found = last.find(probe);
        EXPECT_EQ(each->getColumn(probe), found == last.end() ? nullptr : found->second)
            << i << " " << text::toUtf8(probe);
      }
      EXPECT_EQ(each->getColumn(u"a_longer_nam"), nullptr);
    }
  }
}

// The empty name is a key like the others: looking it up gives null only while no column bears it.
TEST(TableRowSerializeContext, FindsAColumnWithTheEmptyName) {
  TableRowSerializeContext bag;
  const std::shared_ptr<ITableColumn> unnamed = column(u"");
  bag.addColumn(unnamed);
  EXPECT_EQ(bag.getColumn(u""), unnamed);
}

// Guards against a lookup that inserts, as operator[] of std::map does. An entry left by the first
// call would show up in the list or hide the column added later.
TEST(TableRowSerializeContext, LookingUpAnAbsentNameAddsNothing) {
  TableRowSerializeContext bag;
  EXPECT_EQ(bag.getColumn(u"late"), nullptr);
  EXPECT_THAT(bag.getColumns(), IsEmpty());
  const std::shared_ptr<ITableColumn> late = column(u"late");
  bag.addColumn(late);
  EXPECT_EQ(bag.getColumn(u"late"), late);
  EXPECT_THAT(bag.getColumns(), ElementsAre(late));
}

// The refusal must come before any change to the list or to the lookup, so both are checked after
// the throw.
TEST_F(BagWithDuplicate, RefusesAnEmptyPointerAndKeepsItsContents) {
  EXPECT_THROW(bag.addColumn(nullptr), std::invalid_argument);
  EXPECT_THAT(bag.getColumns(), ElementsAre(firstA, b, secondA));
  EXPECT_EQ(bag.getColumn(u"a"), secondA);
}

TEST_F(BagWithDuplicate, CopiesShareTheColumnsButNotTheList) {
  TableRowSerializeContext copied(bag);
  TableRowSerializeContext assigned;
  assigned = bag;
  // A third column named a. Once it is added to a copy, that copy finds it, while the other copy
  // and the source must still find secondA; this shows that the name lookup is separate as well as
  // the list.
  const std::shared_ptr<ITableColumn> extra = column(u"a", u"3");
  for (TableRowSerializeContext* copy : {&copied, &assigned}) {
    EXPECT_THAT(copy->getColumns(), ElementsAre(firstA, b, secondA));
    EXPECT_EQ(copy->getColumn(u"a"), secondA);
    copy->addColumn(extra);
    EXPECT_EQ(copy->getColumn(u"a"), extra);
  }
  EXPECT_THAT(bag.getColumns(), ElementsAre(firstA, b, secondA));
  EXPECT_EQ(bag.getColumn(u"a"), secondA);
}

TEST_F(BagWithDuplicate, MoveConstructionEmptiesTheSource) {
  const TableRowSerializeContext moved(std::move(bag));
  EXPECT_THAT(moved.getColumns(), ElementsAre(firstA, b, secondA));
  EXPECT_THAT(bag.getColumns(), IsEmpty());
  // The lookup is checked besides the list, because an index left behind would still hand out
  // columns that the source no longer lists.
  EXPECT_EQ(bag.getColumn(u"a"), nullptr);
  EXPECT_EQ(bag.getColumn(u"b"), nullptr);
}

TEST_F(BagWithDuplicate, MoveAssignmentEmptiesTheSource) {
  TableRowSerializeContext assigned;
  // This column must vanish from both the list and the lookup: assignment replaces the target's
  // contents and does not merge into them.
  assigned.addColumn(column(u"old"));
  assigned = std::move(bag);
  EXPECT_THAT(assigned.getColumns(), ElementsAre(firstA, b, secondA));
  EXPECT_EQ(assigned.getColumn(u"old"), nullptr);
  EXPECT_THAT(bag.getColumns(), IsEmpty());
  EXPECT_EQ(bag.getColumn(u"a"), nullptr);
}

}  // namespace
}  // namespace vela
