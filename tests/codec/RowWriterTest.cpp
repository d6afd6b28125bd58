/*
 * Runs codec::writeRow on a RecordingRow whose keys, tag and columns are set in advance, then
 * compares the JSON it returns or the calls it made on the row. The helper written() turns that
 * JSON into text, so one comparison covers the members, their order and the form of each field.
 * The other tests look at the tag that forces a write, at the order in which the row is asked, and
 * at a serialize that adds a null column or throws.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "RecordingRow.h"
#include "codec/RowCodec.h"

namespace vela {
namespace {

using ::testing::ElementsAre;
using testing::RecordingRow;

using Columns = std::vector<std::shared_ptr<ITableColumn>>;

std::shared_ptr<ITableColumn> column(const std::u16string& name, TableValueType type,
                                     const std::u16string& value) {
  return ITableColumn::create(name, type, value);
}

std::string written(const std::u16string& partitionKey, const std::u16string& rowKey,
                    const std::u16string& eTag, const Columns& columns) {
  // presetKeys leaves no entry in the row's calls, so the call order test sees only what the
  // writer did.
  RecordingRow row;
  row.presetKeys(partitionKey, rowKey, eTag);
  row.columnsToAdd = columns;
  return codec::writeRow(row).serialize();
}

// Members appear in ascending order of name, so "force" stands between "fields" and "partition".
// Each field value is a JSON string whatever its type: a Long 30 is written as "30" with type 1.
TEST(RowWriter, WritesKeysTagAndFieldsInKeyOrder) {
  // clang-format off
  const struct {
    const char* what;
    const char16_t* eTag;
    Columns columns;
    const char* expected;
  } cases[] = {
      {"one Long column", u"", {column(u"age", Long, u"30")},
       R"({"etag":"","fields":[{"name":"age","type":1,"value":"30"}],"partition":"p1","rowKey":"r1"})"},
      {"the tag * forces the write", u"*", {column(u"age", Long, u"30")},
       R"({"etag":"*","fields":[{"name":"age","type":1,"value":"30"}],"force":1,"partition":"p1","rowKey":"r1"})"},
      {"no columns", u"e", {},
       R"({"etag":"e","fields":[],"partition":"p1","rowKey":"r1"})"},
      {"columns in order of addition, duplicates included", u"",
       {column(u"a", String, u"1"), column(u"b", Bool, u"true"), column(u"a", Double, u"2")},
       R"({"etag":"","fields":[{"name":"a","type":0,"value":"1"},{"name":"b","type":3,"value":"true"},)"
       R"({"name":"a","type":2,"value":"2"}],"partition":"p1","rowKey":"r1"})"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(written(u"p1", u"r1", c.eTag, c.columns), c.expected) << c.what;
  }
}

TEST(RowWriter, WritesEmptyKeysAsTheyAre) {
  EXPECT_EQ(written(u"", u"", u"", {}), R"({"etag":"","fields":[],"partition":"","rowKey":""})");
}

TEST(RowWriter, ForcesOnlyForTheTagMadeOfOneStar) {
  const char16_t* notForced[] = {
      u"**",   // two stars
      u" *",   // a blank before
      u"* ",   // a blank after
      u"W/*",  // a weak tag ending in a star
      u"",
  };
  for (const char16_t* eTag : notForced) {
    RecordingRow row;
    row.presetKeys(u"p", u"r", eTag);
    const web::json::value object = codec::writeRow(row);
    // Without the star the member is absent altogether, not present with a zero or false value.
    EXPECT_FALSE(object.has_field("force")) << text::toUtf8(eTag);
    EXPECT_EQ(object.at("etag").as_string(), text::toUtf8(eTag));
  }
}

TEST(RowWriter, SerializesFirstThenReadsTheKeysAndAsksTheTagTwice) {
  RecordingRow row;
  row.presetKeys(u"p", u"r", u"*");
  row.columnsToAdd = {column(u"a", String, u"x")};
  codec::writeRow(row);
  // The times are the caller's and never read; no setter runs.
  EXPECT_THAT(row.calls,
              ElementsAre("serialize", "getPartitionKey", "getRowKey", "getETag", "getETag"));
}

// The null comes after a valid column, so a good start does not save the row: the call throws and
// returns no partial object.
TEST(RowWriter, FailsWhenSerializeAddsAnEmptyPointer) {
  RecordingRow row;
  row.presetKeys(u"p", u"r", u"");
  row.columnsToAdd = {column(u"a", String, u"x"), nullptr};
  EXPECT_THROW(codec::writeRow(row), std::invalid_argument);
}

// A row whose serialize() fails: the failure reaches the writer's caller.
class FailingRow : public TableRow {
 public:
  // EXPECT_THROW for runtime_error would not accept the invalid_argument of the test above, which
  // derives from logic_error. The test therefore shows that the row's own exception arrives.
  void serialize(ITableRowSerializeContext*) override { throw std::runtime_error("no fields"); }
  void deserialize(ITableRowSerializeContext*) override {}
};

TEST(RowWriter, PassesOnWhatSerializeThrows) {
  FailingRow row;
  EXPECT_THROW(codec::writeRow(row), std::runtime_error);
}

}  // namespace
}  // namespace vela
