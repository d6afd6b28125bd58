#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/RowCodec.h"

namespace vela {
namespace {

using ::testing::ElementsAre;

TEST(ColumnWriter, WritesNameTypeAndValueTextInKeyOrder) {
  // clang-format off
  const struct {
    const char16_t* name;
    TableValueType type;
    const char16_t* value;
    const char* expected;
  } cases[] = {
      {u"age", Long, u"30", R"({"name":"age","type":1,"value":"30"})"},
      // The text stays a string whatever the type says.
      {u"ok", Bool, u"true", R"({"name":"ok","type":3,"value":"true"})"},
      {u"score", Double, u"2.500000", R"({"name":"score","type":2,"value":"2.500000"})"},
      // A type outside 0..3 and text that does not match it go out unchanged.
      {u"n", static_cast<TableValueType>(7), u"abc", R"({"name":"n","type":7,"value":"abc"})"},
      {u"", String, u"", R"({"name":"","type":0,"value":""})"},
      // UTF-16 in, UTF-8 and JSON escapes out.
      {u"gr\u00f6\u00dfe", String, u"\"\u65e5\"\n", "{\"name\":\"gr\xc3\xb6\xc3\x9f" "e\",\"type\":0,"
                                                    "\"value\":\"\\\"\xe6\x97\xa5\\\"\\n\"}"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const auto column = ITableColumn::create(c.name, c.type, c.value);
    EXPECT_EQ(codec::writeColumn(*column).serialize(), c.expected);
  }
}

// A column that records the order in which it is asked.
class RecordingColumn : public ITableColumn {
 public:
  mutable std::vector<std::string> calls;

  std::u16string getColumnName() const override {
    calls.push_back("getColumnName");
    return u"c";
  }
  TableValueType getValueType() const override {
    calls.push_back("getValueType");
    return Long;
  }
  std::u16string getValue() const override {
    calls.push_back("getValue");
    return u"1";
  }
};

TEST(ColumnWriter, AsksNameThenValueThenType) {
  const RecordingColumn column;
  codec::writeColumn(column);
  EXPECT_THAT(column.calls, ElementsAre("getColumnName", "getValue", "getValueType"));
}

}  // namespace
}  // namespace vela
