// The dynamic row: fields kept as given, in order, one per name; typed
// getters that read like a mapped row; every column of an answer read back
// and written again unchanged.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ServiceFixture.h"
#include "vela/DynamicRow.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

namespace store = HttpClient::TableStore;

// "name/type/text" of every field, in order.
std::vector<std::string> fieldTexts(const DynamicRow& row) {
  // Texts are compared as stored, without conversion, so an expectation also pins the formatting:
  // setDouble with 2.5 must show as 2.500000.
  std::vector<std::string> texts;
  for (const DynamicRow::Field& field : row.fields()) {
    // The type goes out as its number (String 0, Long 1, Double 2, Bool 3), so one outside these
    // four, such as the 7 used below, can be compared too.
    texts.push_back(toUtf8(field.name) + "/" + std::to_string(static_cast<int32_t>(field.type)) +
                    "/" + toUtf8(field.text));
  }
  return texts;
}

// The second set of name, as a Long, must leave it in first place while its type goes from 0 to 1
// and its text from Ann to 5.
TEST(DynamicRow, KeepsOneFieldPerNameInTheOrderFirstSet) {
  DynamicRow row(u"p1", u"r1", u"e1");
  row.setString(u"name", u"Ann");
  row.setLong(u"age", -30);
  row.setDouble(u"score", 2.5);
  row.setBool(u"active", true);
  // The row neither checks nor maps the type number: 7 comes back as 7 with its text untouched.
  row.set(u"odd", static_cast<TableValueType>(7), u"kept as it is");
  row.setLong(u"name", 5);  // replaces in place, type and all

  EXPECT_EQ(row.getPartitionKey(), u"p1");
  EXPECT_EQ(row.getRowKey(), u"r1");
  EXPECT_EQ(row.getETag(), u"e1");
  EXPECT_EQ(fieldTexts(row), (std::vector<std::string>{"name/1/5", "age/1/-30", "score/2/2.500000",
                                                       "active/3/true", "odd/7/kept as it is"}));
  EXPECT_TRUE(row.remove(u"age"));
  EXPECT_FALSE(row.remove(u"age"));
  EXPECT_FALSE(row.has(u"age"));
  EXPECT_EQ(row.find(u"Age"), nullptr);  // exact names only
  // ASSERT ends the test here on null, since the next line dereferences the result.
  ASSERT_NE(row.find(u"score"), nullptr);
  EXPECT_EQ(row.find(u"score")->type, Double);
  row.clearFields();
  EXPECT_TRUE(row.fields().empty());
}

// A field holds only text, so each getter parses that text and ignores the type it was set with. A
// missing field gives nullopt, while a text that is no number throws.
TEST(DynamicRow, TypedGettersReadTheTextWithTheAskedTypesConversion) {
  DynamicRow row;
  row.setDouble(u"score", 2.5);
  row.setString(u"word", u"abc");
  row.setString(u"yes", u"true");
  row.setLong(u"one", 1);

  // Integer parsing of 2.500000 stops at the point, which gives 2 rather than a rounded 3.
  EXPECT_EQ(row.getLong(u"score"), 2);
  EXPECT_EQ(row.getDouble(u"one"), 1.0);
  EXPECT_EQ(row.getString(u"score"), u"2.500000");
  EXPECT_EQ(row.getBool(u"yes"), true);
  // Only the text true reads as true. The text 1 is therefore false, and no exception is thrown.
  EXPECT_EQ(row.getBool(u"one"), false);
  EXPECT_EQ(row.getLong(u"missing"), std::nullopt);
  EXPECT_EQ(row.getString(u"missing"), std::nullopt);
  try {
    row.getLong(u"word");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid stoll argument");
  }
  EXPECT_THROW(row.getDouble(u"word"), std::invalid_argument);
}

// Writing 2 to the copy must leave 1 in the original, so the two rows share no field storage.
// After a move the source has lost its row key as well as its fields.
TEST(DynamicRow, CopiesKeepTheFieldsAndAMoveEmptiesTheSource) {
  DynamicRow row(u"p1", u"r1");
  row.setLong(u"n", 1);
  DynamicRow copy = row;
  copy.setLong(u"n", 2);
  EXPECT_EQ(row.getLong(u"n"), 1);

  DynamicRow moved = std::move(row);
  EXPECT_EQ(moved.getLong(u"n"), 1);
  EXPECT_EQ(moved.getRowKey(), u"r1");
  EXPECT_TRUE(row.fields().empty());  // NOLINT(bugprone-use-after-move): the documented state
  EXPECT_EQ(row.getRowKey(), u"");
}

TEST(DynamicRow, ReadingABagReplacesTheFieldsAndALaterNameWinsInItsPlace) {
  DynamicRow row;
  row.setString(u"stale", u"gone after the read");
  TableRowSerializeContext bag;
  // Column a comes twice, as Long 1 and later as Double 2.000000. The row must end with the second
  // type and text, still ahead of b.
  bag.addColumn(ITableColumn::create(u"a", Long, u"1"));
  bag.addColumn(ITableColumn::create(u"b", String, u"x"));
  bag.addColumn(ITableColumn::create(u"a", Double, u"2.000000"));
  row.deserialize(&bag);
  EXPECT_EQ(fieldTexts(row), (std::vector<std::string>{"a/2/2.000000", "b/0/x"}));
}

// A bag of the host's own making, which cannot list its columns.
class OwnBag : public ITableRowSerializeContext {
 public:
  // Only the two operations of the interface are given. A mapped row could still ask for its
  // columns by name, but a dynamic row has no names to ask for and needs the bag to list them.
  void addColumn(const std::shared_ptr<ITableColumn>&) override {}
  std::shared_ptr<ITableColumn> getColumn(std::u16string) override { return nullptr; }
};

TEST(DynamicRow, ABagThatCannotListItsColumnsIsRefusedAndTheFieldsStay) {
  DynamicRow row;
  row.setLong(u"n", 1);
  OwnBag bag;
  // The refusal has to come before the old fields are cleared, or the check below would find the
  // row empty.
  EXPECT_THROW(row.deserialize(&bag), std::invalid_argument);
  EXPECT_EQ(fieldTexts(row), (std::vector<std::string>{"n/1/1"}));
}

class DynamicRowServiceTest : public ServiceFixture {};

// The library hands the answer's members over in the order its JSON object
// holds them, which is the order of their names.
TEST_F(DynamicRowServiceTest, AnAnswersColumnsAreReadInOrderAndWrittenBackUnchanged) {
  // The members tags, an array, and note, a null, yield no field at all. The number 30 becomes a
  // Long, while 2.5 and 1e22 become Doubles written out with six decimals.
  service_.script(ScriptedAnswer::json(
      R"({"code":10000,"data":{"rows":[{"partition":"p1","rowKey":"r1","etag":"e1",)"
      R"("name":"Zo\u00eb","age":30,"score":2.5,"active":true,"tags":[1],"note":null,"big":1e22}]}})"));
  // The downcast is valid because the factory passed to getRow makes nothing but DynamicRow
  // objects.
  const auto read = std::static_pointer_cast<DynamicRow>(
      store::getRow(u"hr", u"people", u"p1", u"r1", [] { return std::make_shared<DynamicRow>(); }));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->getETag(), u"e1");
  EXPECT_EQ(fieldTexts(*read), (std::vector<std::string>{"active/3/true", "age/1/30",
                                                         "big/2/10000000000000000000000.000000",
                                                         "name/0/Zo\xC3\xAB", "score/2/2.500000"}));

  // The update takes a plain pointer, so read must stay alive during the call. The etag e1 that
  // came with the answer is sent back as part of the condition.
  ASSERT_TRUE(store::updateRows(u"hr", u"people", {read.get()}));
  // Request 0 was the getRow call, so the update is request 1.
  EXPECT_EQ(
      service_.requests().at(1).body,
      R"({"condition":[{"etag":"e1","fields":[{"name":"active","type":3,"value":"true"},)"
      R"({"name":"age","type":1,"value":"30"},)"
      R"({"name":"big","type":2,"value":"10000000000000000000000.000000"},)"
      "{\"name\":\"name\",\"type\":0,\"value\":\"Zo\xC3\xAB\"},"
      R"({"name":"score","type":2,"value":"2.500000"}],"partition":"p1","rowKey":"r1"}],"owner":"app1"})");
}

}  // namespace
}  // namespace testing
}  // namespace vela
