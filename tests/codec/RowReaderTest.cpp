#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingRow.h"
#include "codec/RowCodec.h"

namespace vela {
namespace {

using testing::columnTexts;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingRow;

web::json::value parsed(const std::string& json) { return web::json::value::parse(json); }

// A row as the caller's factory made it, with keys of its own, so that a test
// sees which keys the answer replaced.
class ReadRow : public ::testing::Test {
 protected:
  ReadRow() { row.presetKeys(u"P0", u"R0", u"E0"); }

  void read(const std::string& json) { codec::readRow(row, parsed(json)); }

  RecordingRow row;
};

// The parsed object holds its members in ascending order of their names, and
// the reader walks them in that order.
TEST_F(ReadRow, SetsTheKeysAndBagsEveryStringNumberAndBoolean) {
  read(R"({"partition":"p","rowKey":"r","etag":"e1","age":30,"score":2.5,"ok":true,"name":"x",)"
       R"("tags":[1],"note":null,"sub":{}})");
  EXPECT_THAT(row.calls,
              ElementsAre("setETag(e1)", "setPartitionKey(p)", "setRowKey(r)", "deserialize"));
  EXPECT_THAT(columnTexts(row.deserializedColumns),
              ElementsAre("age/1/30", "name/0/x", "ok/3/true", "score/2/2.500000"));
  EXPECT_EQ(row.getPartitionKey(), u"p");
  EXPECT_EQ(row.getRowKey(), u"r");
  EXPECT_EQ(row.getETag(), u"e1");
}

TEST_F(ReadRow, TypesEachFieldByItsJsonValue) {
  // clang-format off
  const struct {
    const char* value;
    const char* column;
  } cases[] = {
      {"1.0", "n/2/1.000000"},  // a fraction makes a double, even when integral
      {"1e2", "n/2/100.000000"},  // so does an exponent
      {"-0.0", "n/2/-0.000000"},
      {"-7", "n/1/-7"},
      {"-0", "n/1/0"},
      {"9223372036854775807", "n/1/9223372036854775807"},
      // Above INT64_MAX: the signed integer with the same 64 bits.
      {"9223372036854775808", "n/1/-9223372036854775808"},
      {"18446744073709551615", "n/1/-1"},
      {"true", "n/3/true"},
      {"false", "n/3/false"},
      {R"("")", "n/0/"},
      {R"("42")", "n/0/42"},  // a string stays a string, whatever it holds
      {"\"\\u65e5\\\"\"", "n/0/\xe6\x97\xa5\""},
  };
  // clang-format on
  for (const auto& c : cases) {
    RecordingRow fresh;
    codec::readRow(fresh, parsed(std::string(R"({"n":)") + c.value + "}"));
    EXPECT_THAT(columnTexts(fresh.deserializedColumns), ElementsAre(c.column)) << c.value;
  }
}

TEST_F(ReadRow, SkipsNullsObjectsAndArrays) {
  read(R"({"a":null,"b":{},"c":[],"d":[1],"e":{"x":1},"fields":[{"name":"x"}]})");
  EXPECT_THAT(row.calls, ElementsAre("deserialize"));
  EXPECT_THAT(row.deserializedColumns, IsEmpty());
}

TEST_F(ReadRow, DeserializesAnEmptyObjectWithAnEmptyBag) {
  read("{}");
  EXPECT_THAT(row.calls, ElementsAre("deserialize"));
  EXPECT_THAT(row.deserializedColumns, IsEmpty());
  EXPECT_EQ(row.getPartitionKey(), u"P0");
  EXPECT_EQ(row.getRowKey(), u"R0");
  EXPECT_EQ(row.getETag(), u"E0");
}

TEST_F(ReadRow, MatchesKeyMembersByTheirWholeExactName) {
  // None of these is a key member: each becomes a String column.
  read(R"({"Partition":"a","partitionKey":"b","etag ":"c","ROWKEY":"d","rowkey":"e"})");
  EXPECT_THAT(row.calls, ElementsAre("deserialize"));
  EXPECT_THAT(
      columnTexts(row.deserializedColumns),
      ElementsAre("Partition/0/a", "ROWKEY/0/d", "etag /0/c", "partitionKey/0/b", "rowkey/0/e"));
  EXPECT_EQ(row.getPartitionKey(), u"P0");
  EXPECT_EQ(row.getRowKey(), u"R0");
  EXPECT_EQ(row.getETag(), u"E0");
}

TEST_F(ReadRow, GivesTheWrittenFormNoMeaningOfItsOwn) {
  read(R"({"etag":"x","fields":[{"name":"age","type":1,"value":"30"}],"force":1,)"
       R"("partition":"p","rowKey":"r"})");
  EXPECT_THAT(row.calls,
              ElementsAre("setETag(x)", "setPartitionKey(p)", "setRowKey(r)", "deserialize"));
  EXPECT_THAT(columnTexts(row.deserializedColumns), ElementsAre("force/1/1"));
}

TEST(RowReader, FailsOnAKeyThatIsNoStringOrAValueThatIsNoObject) {
  // clang-format off
  const struct {
    const char* json;
    std::vector<std::string> callsBefore;
  } cases[] = {
      {R"({"partition":5})", {}},
      // Members in front of the bad key have been applied; deserialize never runs.
      {R"({"age":1,"etag":true})", {}},
      {R"({"etag":"e","rowKey":null})", {"setETag(e)"}},
      {R"({"partition":"p","rowKey":["r"]})", {"setPartitionKey(p)"}},
      {R"([{"partition":"p"}])", {}},  // an array, not a row object
      {R"("row")", {}},
      {"null", {}},
      {"5", {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    RecordingRow row;
    EXPECT_THROW(codec::readRow(row, parsed(c.json)), web::json::json_exception) << c.json;
    EXPECT_EQ(row.calls, c.callsBefore) << c.json;
  }
}

}  // namespace
}  // namespace vela
