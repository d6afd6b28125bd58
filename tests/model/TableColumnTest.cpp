/*
 * Checks that a table column keeps its name, type and text exactly as given, that copies leave the
 * source intact, and that moves empty the source's strings but not its type. The tests share one
 * helper, which compares the three fields through the interface's getters.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "vela/TableColumn.h"

namespace vela {
namespace {

// Longer than any short-string buffer, so that moves really hand over storage.
const std::u16string kLongName(40, u'n');
const std::u16string kLongValue(40, u'v');

void expectColumn(const ITableColumn& column, const std::u16string& name, TableValueType type,
                  const std::u16string& value) {
  EXPECT_EQ(column.getColumnName(), name);
  EXPECT_EQ(column.getValueType(), type);
  EXPECT_EQ(column.getValue(), value);
}

TEST(TableColumnCreate, KeepsWhatItIsGivenUnchecked) {
  // clang-format off
  const struct {
    const char16_t* name;
    TableValueType type;
    const char16_t* value;
  } cases[] = {
      {u"age", Long, u"30"},
      {u"", String, u""},                         // an empty name is accepted
      {u"n", static_cast<TableValueType>(7), u"x"},  // a type outside 0..3 is kept
      {u"count", Long, u"abc"},                   // text that does not match the type is kept
      {u" padded ", Double, u" 1.5 "},            // nothing is trimmed
  };
  // clang-format on
  for (const auto& c : cases) {
    const std::shared_ptr<ITableColumn> column = ITableColumn::create(c.name, c.type, c.value);
    ASSERT_NE(column, nullptr);
    expectColumn(*column, c.name, c.type, c.value);
  }
}

TEST(TableColumn, DefaultIsAnEmptyStringColumn) { expectColumn(TableColumn(), u"", String, u""); }

TEST(TableColumn, CopiesAreEqualAndIndependent) {
  const TableColumn source(kLongName, Bool, kLongValue);
  const TableColumn copied(source);
  expectColumn(copied, kLongName, Bool, kLongValue);

  // Starts as an empty String column, so the check for Bool shows that assignment carries the type
  // too.
  TableColumn assigned;
  assigned = source;
  expectColumn(assigned, kLongName, Bool, kLongValue);
  expectColumn(source, kLongName, Bool, kLongValue);
}

TEST(TableColumn, MovesEmptyTheSourceStringsAndKeepItsType) {
  // Two characters usually sit inside the string object and forty on the heap. The two move
  // differently, and both must leave the source empty.
  for (const std::u16string& text : {std::u16string(u"ab"), kLongValue}) {
    TableColumn source(text, Double, text);
    const TableColumn moved(std::move(source));
    expectColumn(moved, text, Double, text);
    // The standard leaves a moved-from string valid but unspecified, so the empty strings are a
    // rule of the column class itself.
    expectColumn(source, u"", Double, u"");

    TableColumn other(text, Long, text);
    TableColumn assigned;
    assigned = std::move(other);
    expectColumn(assigned, text, Long, text);
    expectColumn(other, u"", Long, u"");
  }
}

}  // namespace
}  // namespace vela
