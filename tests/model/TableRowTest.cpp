/*
 * Checks the five fields of a table row through defaults, setters, copies and moves, using a
 * minimal subclass whose serialization does nothing. filledRow supplies a known state and
 * expectFilled recognises it, so their values have to change together.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "vela/TableRow.h"

namespace vela {
namespace {

// TableRow cannot be made alone: the smallest row of a caller's class.
class PlainRow : public TableRow {
 public:
  void serialize(ITableRowSerializeContext*) override {}
  void deserialize(ITableRowSerializeContext*) override {}
};

// With their prefixes the partition key has 50 characters and the ETag 45, while the row key has
// one, so a single row covers both heap-held and short strings.
const std::u16string kLong(40, u'k');

PlainRow filledRow() {
  PlainRow row;
  row.setPartitionKey(u"partition-" + kLong);
  row.setRowKey(u"r");
  row.setETag(u"etag-" + kLong);
  // A negative time and the largest int32_t must both be kept as they are.
  row.setCreationTime(-5);
  row.setLastModifiedTime(2147483647);
  return row;
}

void expectFields(const ITableRow& row, const std::u16string& partitionKey,
                  const std::u16string& rowKey, const std::u16string& eTag, int32_t creationTime,
                  int32_t lastModifiedTime) {
  EXPECT_EQ(row.getPartitionKey(), partitionKey);
  EXPECT_EQ(row.getRowKey(), rowKey);
  EXPECT_EQ(row.getETag(), eTag);
  EXPECT_EQ(row.getCreationTime(), creationTime);
  EXPECT_EQ(row.getLastModifiedTime(), lastModifiedTime);
}

void expectFilled(const ITableRow& row) {
  expectFields(row, u"partition-" + kLong, u"r", u"etag-" + kLong, -5, 2147483647);
}

TEST(TableRow, DefaultHasEmptyKeysAndZeroTimes) { expectFields(PlainRow(), u"", u"", u"", 0, 0); }

TEST(TableRow, SettersReplaceTheFields) {
  PlainRow row = filledRow();
  expectFilled(row);
  // Setting a key from its own getter must leave it intact, even if the argument refers to the
  // very field being replaced.
  row.setPartitionKey(row.getPartitionKey());
  expectFilled(row);
  row.setETag(u"");
  EXPECT_EQ(row.getETag(), u"");
}

TEST(TableRow, CopiesCarryAllFiveFields) {
  const PlainRow source = filledRow();
  const PlainRow copied(source);
  expectFilled(copied);

  PlainRow assigned;
  assigned = source;
  expectFilled(assigned);
  expectFilled(source);
}

TEST(TableRow, MovesEmptyTheSourceStringsAndKeepItsTimes) {
  PlainRow source = filledRow();
  const PlainRow moved(std::move(source));
  expectFilled(moved);
  // The strings are handed over, but moving an integer copies it, so both times remain in the
  // source.
  expectFields(source, u"", u"", u"", -5, 2147483647);

  PlainRow other = filledRow();
  PlainRow assigned;
  assigned = std::move(other);
  expectFilled(assigned);
  expectFields(other, u"", u"", u"", -5, 2147483647);
}

}  // namespace
}  // namespace vela
