// The example row classes of the documentation, mapped and hand-written,
// through both codec directions: the two must not differ in any way.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ExampleRow.h"
#include "codec/RowCodec.h"

namespace vela {
namespace {

// The fixture is empty and exists only to carry the row type. Each TYPED_TEST below runs once with
// the mapped class and once with the hand-written one, against the same expected text, which is
// how the two are held equal.
template <class Row>
class ExampleRow : public ::testing::Test {};

using ExampleRows = ::testing::Types<testing::PersonRow, testing::HandWrittenPersonRow>;
TYPED_TEST_SUITE(ExampleRow, ExampleRows);

// The whole text is compared, so order matters: the outer members come out alphabetically, while
// the fields keep the order of the columns. Before email is set, the array ends with "active".
TYPED_TEST(ExampleRow, WritesOneColumnPerFieldAndNoneForAnEmptyOptional) {
  TypeParam row;
  row.setPartitionKey(u"staff");
  row.setRowKey(u"42");
  row.name = u"Ada";
  row.age = 36;
  row.height = 1.65;
  row.active = true;
  EXPECT_EQ(codec::writeRow(row).serialize(),
            R"({"etag":"","fields":[{"name":"name","type":0,"value":"Ada"},)"
            R"({"name":"age","type":1,"value":"36"},{"name":"height","type":2,"value":"1.65"},)"
            R"({"name":"active","type":3,"value":"true"}],"partition":"staff","rowKey":"42"})");
  row.email = u"ada@example.org";
  EXPECT_NE(codec::writeRow(row).serialize().find(
                R"({"name":"email","type":0,"value":"ada@example.org"})"),
            std::string::npos);
}

TYPED_TEST(ExampleRow, ReadsTheFieldsAnAnswerCarries) {
  TypeParam row;
  // Set beforehand because the answer has no "name": reading must leave the member alone, not
  // clear it.
  row.name = u"kept";
  codec::readRow(row, web::json::value::parse(
                          std::string(R"({"partition":"staff","rowKey":"42","etag":"v7",)"
                                      R"("age":36,"height":1.65,"active":true,"email":"a@b"})")));
  EXPECT_EQ(row.getPartitionKey(), u"staff");
  EXPECT_EQ(row.getRowKey(), u"42");
  EXPECT_EQ(row.getETag(), u"v7");
  EXPECT_EQ(row.name, u"kept");  // not in the answer
  EXPECT_EQ(row.age, 36);
  EXPECT_EQ(row.height, 1.65);
  EXPECT_TRUE(row.active);
  EXPECT_EQ(row.email, u"a@b");
}

// "thirty" can't be converted for the int64_t member age. The exception must leave readRow with
// its type and wording intact, since what() is compared too.
TYPED_TEST(ExampleRow, PassesOnAConversionFailureOfDeserialize) {
  TypeParam row;
  try {
    codec::readRow(row, web::json::value::parse(std::string(R"({"age":"thirty"})")));
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid stoll argument");
  }
}

}  // namespace
}  // namespace vela
