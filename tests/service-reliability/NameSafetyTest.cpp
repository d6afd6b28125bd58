// Names that mean something to SQL, to paths or to C strings, used through
// the library as every kind of name at once: each comes back byte for byte
// (no name is ever SQL text) or, over a limit, is refused with nothing made.
#include <gtest/gtest.h>

#include "CaseLabel.h"
#include "NameRoundTrip.h"
#include "Record.h"
#include "ServiceUnderTest.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

using namespace std::string_literals;

// The s suffix keeps the full length of a literal with a NUL in it: u"a\0b"s holds three
// characters, where a plain pointer would give only the a. The last entry is exactly 256
// characters, the longest name these tests expect to be accepted.
const NameCase kNames[] = {
    {"SqlComment", u"'; DROP TABLE x; --"},
    {"SqlOnTheStoreTables", u"x'); DELETE FROM table_rows; DROP TABLE namespaces;--"},
    {"DoubleQuote", u"\""},
    {"Percent", u"%"},
    {"LikeWildcards", u"%_%"},
    {"EncodedSlashAsText", u"%2F"},
    {"EncodedNulAsText", u"%00"},
    {"Dot", u"."},
    {"DotDot", u".."},
    {"Nul", u"a\0b"s},
    {"LeadingNul", u"\0x"s},
    {"CrLf", u"\r\n"},
    {"HeaderInjection", u"x\r\nX-Injected: 1"},
    {"Backslash", u"\\"},
    {"Tab", u"\t"},
    {"Star", u"*"},
    {"AtTheNameLimit", std::u16string(256, u'n')},
};

class NameSafetyTest : public ServiceUnderTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameSafetyTest, ComesBackExactlyAsEveryKindOfName) {
  const std::u16string& name = GetParam().name;
  std::shared_ptr<ITableRow> found;
  ASSERT_NO_FATAL_FAILURE(storeAndReadByName(name, name, found));

  auto filter = IRowScanFilter::create();
  filter->setPartitionKey(name);
  filter->ColumnFilters().push_back(
      IColumnFilter::create(ITableColumn::create(name, String, name), Equal));
  EXPECT_EQ(store::scanRows(name, name, filter.get(), Record::factory()).size(), 1u);

  // As an owner: only the very same text owns what it made.
  const std::u16string owned = u"owned-" + utf16(GetParam().label);
  library_->setOwner(name);
  ASSERT_TRUE(store::createNamespace(owned));
  EXPECT_TRUE(store::createTable(owned, u"t"));
  library_->setOwner(name.size() < 256 ? name + u"x" : name.substr(1));
  EXPECT_EQ(answerTo([&] { store::listTables(owned); }), answer("GET", 10006));
  library_->setOwner(u"app1");
  EXPECT_EQ(answerTo([&] { store::listTables(owned); }), answer("GET", 10006));

  EXPECT_TRUE(store::deleteRows(name, name, name, {name}));
  EXPECT_FALSE(store::getRow(name, name, name, name, Record::factory()));
  EXPECT_TRUE(store::deleteTable(name, name));
  EXPECT_TRUE(store::deleteNamespace(name));
  EXPECT_FALSE(store::existNamespace(name));
}

INSTANTIATE_TEST_SUITE_P(Names, NameSafetyTest, ::testing::ValuesIn(kNames), CaseLabel());

class OverLongNameTest : public ServiceUnderTest {};

TEST_F(OverLongNameTest, IsRefusedAsTooLargeAndMakesNothing) {
  const std::u16string tooLong(257, u'n');
  const std::u16string longKey(1025, u'k');
  ASSERT_TRUE(store::createNamespace(u"limits"));
  ASSERT_TRUE(store::createTable(u"limits", u"t"));

  // The inner check covers the library's return value, the outer one the code the server answered.
  EXPECT_EQ(answerTo([&] { EXPECT_FALSE(store::createNamespace(tooLong)); }),
            answer("POST", 10011));
  EXPECT_EQ(answerTo([&] { EXPECT_FALSE(store::existNamespace(tooLong)); }), answer("GET", 10011));
  EXPECT_FALSE(store::existNamespace(tooLong.substr(0, 256))) << "not cut to the limit either";
  EXPECT_EQ(answerTo([&] { EXPECT_FALSE(store::createTable(u"limits", tooLong)); }),
            answer("POST", 10011));

  Record longPartition(longKey, u"r");
  Record longRowKey(u"p", longKey);
  Record longFieldName(u"p", u"r");
  longFieldName.with(tooLong, String, u"v");
  // One request per row, since each record breaks a different limit and answerTo accepts only a
  // single answer.
  for (Record* row : {&longPartition, &longRowKey, &longFieldName}) {
    EXPECT_EQ(answerTo([&] { EXPECT_FALSE(store::addRows(u"limits", u"t", {row})); }),
              answer("POST", 10011));
  }
  EXPECT_EQ(store::listTables(u"limits"), Names{u"t"});
  auto filter = IRowScanFilter::create();
  // Two of the three refused rows name partition p, so either would turn up in this scan had it
  // been stored.
  filter->setPartitionKey(u"p");
  EXPECT_TRUE(store::scanRows(u"limits", u"t", filter.get(), Record::factory()).empty());
}

}  // namespace
}  // namespace testing
}  // namespace vela
