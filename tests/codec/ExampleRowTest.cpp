// The example row class of the documentation, through both codec directions.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ExampleRow.h"
#include "codec/RowCodec.h"

namespace vela {
namespace {

using testing::PersonRow;

TEST(ExampleRow, WritesOneColumnPerField) {
  PersonRow row;
  row.setPartitionKey(u"staff");
  row.setRowKey(u"42");
  row.name = u"Ada";
  row.age = 36;
  row.height = 1.65;
  row.active = true;
  EXPECT_EQ(codec::writeRow(row).serialize(),
            R"({"etag":"","fields":[{"name":"name","type":0,"value":"Ada"},)"
            R"({"name":"age","type":1,"value":"36"},{"name":"height","type":2,"value":"1.650000"},)"
            R"({"name":"active","type":3,"value":"true"}],"partition":"staff","rowKey":"42"})");
}

TEST(ExampleRow, ReadsTheFieldsAnAnswerCarries) {
  PersonRow row;
  row.name = u"kept";
  codec::readRow(
      row, web::json::value::parse(std::string(R"({"partition":"staff","rowKey":"42","etag":"v7",)"
                                               R"("age":36,"height":1.65,"active":true})")));
  EXPECT_EQ(row.getPartitionKey(), u"staff");
  EXPECT_EQ(row.getRowKey(), u"42");
  EXPECT_EQ(row.getETag(), u"v7");
  EXPECT_EQ(row.name, u"kept");  // not in the answer
  EXPECT_EQ(row.age, 36);
  EXPECT_EQ(row.height, 1.65);
  EXPECT_TRUE(row.active);
}

TEST(ExampleRow, PassesOnAConversionFailureOfDeserialize) {
  PersonRow row;
  try {
    codec::readRow(row, web::json::value::parse(std::string(R"({"age":"thirty"})")));
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid stoll argument");
  }
}

}  // namespace
}  // namespace vela
