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

// The plain reader of a scan's answer against readRow on the cpprestsdk
// document of the same text: for every row, the same setter and bag calls in
// the same order, the same column texts and the same keys.
TEST(PlainRows, ReadsEachRowAsReadRowReadsItsDocument) {
  const std::vector<std::string> rows = {
      R"({"partition":"p","rowKey":"r","etag":"e1","age":30,"score":2.5,"ok":true,"name":"x","note":null})",
      // Members by name whatever the order of the text; near misses of key names are columns.
      R"({"zeta":1,"alpha":"a","rowKey":"k","Partition":"P","etag ":"E","":"empty name"})",
      // The integers at the edges of 64 bits, and beyond them (held as doubles).
      R"({"a":9223372036854775807,"b":9223372036854775808,"c":18446744073709551615,)"
      R"("d":18446744073709551616,"e":-9223372036854775808,"f":-9223372036854775809})",
      R"({"a":1.0,"b":1e2,"c":-0.0,"d":-0,"e":1E-3,"f":123456789012345678901234567890.5,)"
      R"("g":0.1,"h":1.7976931348623157e308})",
      R"({"s":"\u65e5\"\\\/\b\f\n\r\t","t":"","u":"\u0000x","v":"\ud83d\ude00","w":"a\u00e9"})",
      "{\"\xc3\xa9\":\"\xc3\xbc\",\"\xe6\x97\xa5\":false}",
      "{}",
  };
  std::string answer = R"({"message":"ok","data":{"hasMore":false,"next":{"rowKey":"z"},"rows":[)";
  for (std::size_t i = 0; i < rows.size(); ++i) answer += (i == 0 ? "" : ",") + rows[i];
  answer += R"(]},"code":10000})";
  answer += " \r\n\t";  // white space may follow

  codec::PlainRows plain;
  ASSERT_TRUE(plain.parse(answer));
  ASSERT_EQ(plain.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    RecordingRow fast, reference;
    fast.presetKeys(u"P0", u"R0", u"E0");
    reference.presetKeys(u"P0", u"R0", u"E0");
    plain.readRow(i, fast);
    codec::readRow(reference, parsed(rows[i]));
    EXPECT_EQ(fast.calls, reference.calls) << rows[i];
    EXPECT_EQ(columnTexts(fast.deserializedColumns), columnTexts(reference.deserializedColumns))
        << rows[i];
    EXPECT_EQ(fast.getPartitionKey(), reference.getPartitionKey()) << rows[i];
    EXPECT_EQ(fast.getRowKey(), reference.getRowKey()) << rows[i];
    EXPECT_EQ(fast.getETag(), reference.getETag()) << rows[i];
  }
}

// Texts left to the cpprestsdk document: where its lookups, its parser or
// its exceptions decide what the answer means, the plain reader takes none.
TEST(PlainRows, LeavesEveryOtherTextToTheDocument) {
  const char* texts[] = {
      R"({"code":10001,"data":{"rows":[]}})",
      R"({"code":10000.0,"data":{"rows":[]}})",  // a double, not an integer
      R"({"code":"10000","data":{"rows":[]}})",
      R"({"data":{"rows":[]}})",
      R"({"code":10000,"code":10000,"data":{"rows":[]}})",  // which one counts is the document's
      R"({"code":10000,"data":{"rows":[]},"data":{"rows":[]}})",
      R"({"code":10000,"data":{"rows":[],"rows":[]}})",
      R"({"code":10000})",  // the document's lookup throws
      R"({"code":10000,"data":null})",
      R"({"code":10000,"data":{"rows":{}}})",
      R"({"code":10000,"data":{"rows":[7]}})",
      R"({"code":10000,"data":{"rows":[{"a":1,"a":2}]}})",
      R"({"code":10000,"data":{"rows":[{"partition":5}]}})",  // readRow throws
      R"({"code":10000,"data":{"rows":[{"etag":null}]}})",
      R"({"code":10000,"data":{"rows":[{"a":[1]}]}})",
      R"({"code":10000,"data":{"rows":[{"a":{}}]}})",
      R"({"code":10000,"data":{"rows":[],"deep":{"a":{"b":1}}}})",
      R"({"code":10000,"data":{"rows":[]},"deep":[[1]]})",
      R"({"code":10000,"data":{"rows":[{"n":1e400}]}})",  // no finite double
      R"({"code":10000,"data":{"rows":[]}} x)",
      R"(/* note */ {"code":10000,"data":{"rows":[]}})",
      "{\"code\":10000,\"data\":{\"rows\":[{\"s\":\"\xff\"}]}}",  // not UTF-8
      R"({"code":10000,"data":{"rows":[{"s":"\ud800"}]}})",       // an unpaired surrogate
      R"([{"code":10000}])",
      "",
      "null",
  };
  for (const char* text : texts) {
    codec::PlainRows plain;
    EXPECT_FALSE(plain.parse(text)) << text;
    EXPECT_EQ(plain.size(), 0u) << text;
  }
  // A NUL byte after the value, which the reader alone takes for the end of the text.
  codec::PlainRows plain;
  EXPECT_FALSE(plain.parse(std::string(R"({"code":10000,"data":{"rows":[]}})") + '\0'));
}

}  // namespace
}  // namespace vela
