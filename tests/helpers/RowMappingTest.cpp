// Typed row mapping: rows sent by the library and read back through the
// scripted service come back equal for every member type and edge value; the
// mapped and the hand-written class put the same bytes on the wire; a column
// of another type is read with the conversion of its member's type; a number
// that does not fit its member and a name listed twice are refused.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "EveryTypeRow.h"
#include "ServiceFixture.h"
#include "ServiceRendering.h"
#include "vela/RowMapping.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

namespace store = HttpClient::TableStore;

EveryTypeFields zeros() { return EveryTypeFields{}; }

EveryTypeFields highest() {
  EveryTypeFields f;
  f.text = u"Zo\u00eb \u6771\u4eac \U0001F600 \"quoted\" back\\slash";
  f.flag = true;
  f.wide = INT64_MAX;
  f.narrow = INT32_MAX;
  f.shortInt = INT16_MAX;
  f.tiny = INT8_MAX;
  f.unsignedNarrow = UINT32_MAX;
  f.unsignedWide = static_cast<uint64_t>(INT64_MAX);
  f.real = DBL_MAX;
  f.single = FLT_MAX;
  f.maybeText = u"\u00e9t\u00e9";
  f.maybeWide = INT64_MAX;
  f.maybeReal = 1e300;
  f.maybeFlag = true;
  return f;
}

EveryTypeFields lowest() {
  EveryTypeFields f;
  f.text = u"line\nbreak\ttab";
  f.flag = false;
  f.wide = INT64_MIN;
  f.narrow = INT32_MIN;
  f.shortInt = INT16_MIN;
  f.tiny = INT8_MIN;
  f.real = -0.0;
  f.single = -FLT_MAX;
  f.maybeText = u"";  // set but empty: written, unlike an empty optional
  f.maybeWide = INT64_MIN;
  f.maybeReal = -0.0;
  f.maybeFlag = false;
  return f;
}

EveryTypeFields fractions() {
  EveryTypeFields f;
  f.text = u" ";
  f.wide = -1;
  f.real = -123456.125;  // exact in six decimals
  f.single = 0.5f;
  f.maybeReal = -DBL_MAX;
  return f;
}

template <class Row>
Row withKeys(const EveryTypeFields& fields) {
  Row row;
  static_cast<EveryTypeFields&>(row) = fields;
  row.setPartitionKey(u"p1");
  row.setRowKey(u"r1");
  return row;
}

std::shared_ptr<ITableRow> makeEveryTypeRow() { return std::make_shared<EveryTypeRow>(); }

class RowMappingTest : public ServiceFixture {
 protected:
  // Sends the row with addRows and returns the body that reached the service.
  std::string sent(ITableRow& row) {
    const std::size_t before = service_.requests().size();
    EXPECT_TRUE(store::addRows(u"hr", u"people", {&row}));
    return service_.requests().at(before).body;
  }
};

TEST_F(RowMappingTest, ARowReadBackThroughTheServiceEqualsTheRowWritten) {
  for (const EveryTypeFields& fields : {zeros(), highest(), lowest(), fractions()}) {
    EveryTypeRow written = withKeys<EveryTypeRow>(fields);
    service_.script(ScriptedAnswer::json(getRowAnswerFor(sent(written), "e1")));

    const auto read = std::static_pointer_cast<EveryTypeRow>(
        store::getRow(u"hr", u"people", u"p1", u"r1", makeEveryTypeRow));

    ASSERT_NE(read, nullptr) << toUtf8(lastError().message);
    EXPECT_EQ(describe(*read), describe(fields));
    EXPECT_EQ(read->getETag(), u"e1");
  }
}

TEST_F(RowMappingTest, MappedAndHandWrittenRowsSendTheSameBytesAndReadTheSameAnswer) {
  for (const EveryTypeFields& fields : {zeros(), highest(), lowest(), fractions()}) {
    EveryTypeRow mapped = withKeys<EveryTypeRow>(fields);
    HandWrittenEveryTypeRow handWritten = withKeys<HandWrittenEveryTypeRow>(fields);
    const std::string body = sent(mapped);
    EXPECT_EQ(body, sent(handWritten));

    const std::string answer = getRowAnswerFor(body, "e1");
    service_.script(ScriptedAnswer::json(answer));
    service_.script(ScriptedAnswer::json(answer));
    const auto readMapped = store::getRow(u"hr", u"people", u"p1", u"r1", makeEveryTypeRow);
    const auto readByHand = store::getRow(
        u"hr", u"people", u"p1", u"r1", [] { return std::make_shared<HandWrittenEveryTypeRow>(); });
    ASSERT_NE(readMapped, nullptr);
    ASSERT_NE(readByHand, nullptr);
    EXPECT_EQ(describe(static_cast<EveryTypeRow&>(*readMapped)),
              describe(static_cast<HandWrittenEveryTypeRow&>(*readByHand)));
  }
}

TEST_F(RowMappingTest, ColumnsAreWrittenInTheOrderListedAndEmptyOptionalsNotAtAll) {
  EveryTypeRow row = withKeys<EveryTypeRow>(zeros());
  row.maybeWide = 7;
  EXPECT_EQ(
      sent(row),
      R"({"owner":"app1","rows":[{"etag":"","fields":[)"
      R"({"name":"text","type":0,"value":""},{"name":"flag","type":3,"value":"false"},)"
      R"({"name":"wide","type":1,"value":"0"},{"name":"narrow","type":1,"value":"0"},)"
      R"({"name":"short","type":1,"value":"0"},{"name":"tiny","type":1,"value":"0"},)"
      R"({"name":"unsignedNarrow","type":1,"value":"0"},{"name":"unsignedWide","type":1,"value":"0"},)"
      R"({"name":"real","type":2,"value":"0"},{"name":"single","type":2,"value":"0"},)"
      R"({"name":"maybeWide","type":1,"value":"7"}],"partition":"p1","rowKey":"r1"}]})");
}

TEST_F(RowMappingTest, AColumnTheAnswerLacksLeavesItsMemberAsItWas) {
  EveryTypeRow row;
  static_cast<EveryTypeFields&>(row) = highest();
  TableRowSerializeContext bag;
  bag.addColumn(ITableColumn::create(u"wide", Long, u"5"));
  row.deserialize(&bag);

  EveryTypeFields expected = highest();
  expected.wide = 5;
  EXPECT_EQ(describe(row), describe(expected));  // the optionals stay set too
}

// What one member becomes from a column of some type: its text read with the
// member's own conversion, whatever type the column says.
struct ReadCase {
  const char16_t* column;
  TableValueType type;
  const char16_t* text;
  std::string expected;  // the member as describe() shows it, or the exception's message
};

// The one member as describe() shows it (none of the values below holds a
// blank).
std::string memberShown(const EveryTypeFields& fields, const std::u16string& column) {
  const std::string all = " " + describe(fields);
  const std::string key = " " + toUtf8(column) + "=";
  const std::size_t from = all.find(key) + key.size();
  return all.substr(from, all.find(' ', from) - from);
}

TEST(RowMappingRead, AColumnOfAnotherTypeIsReadWithTheConversionOfItsMember) {
  const ReadCase cases[] = {
      {u"text", Long, u"30", "\"30\""},
      {u"text", Double, u"2.500000", "\"2.500000\""},
      {u"text", Bool, u"true", "\"true\""},
      {u"flag", String, u"true", "true"},
      {u"flag", Long, u"1", "false"},  // only the text "true" is true
      {u"wide", Double, u"2.500000", "2"},
      {u"wide", String, u" 42abc", "42"},
      {u"real", Long, u"30", "0x1.ep+4"},
      {u"real", String, u"-2.5kg", "-0x1.4p+1"},
      {u"maybeWide", Double, u"-7.900000", "-7"},
      // Texts that are no number of the member's type fail the read.
      {u"wide", Bool, u"true", "invalid stoll argument"},
      {u"real", String, u"abc", "invalid stod argument"},
      {u"maybeReal", String, u"", "invalid stod argument"},
      {u"wide", Long, u"9223372036854775808", "stoll argument out of range"},
      // Numbers the member cannot hold.
      {u"narrow", Long, u"2147483648",
       "column \"narrow\" holds a value out of range for its member"},
      {u"tiny", Long, u"-129", "column \"tiny\" holds a value out of range for its member"},
      {u"unsignedNarrow", Long, u"-1",
       "column \"unsignedNarrow\" holds a value out of range for its member"},
      {u"unsignedWide", Long, u"-1",
       "column \"unsignedWide\" holds a value out of range for its member"},
      {u"single", Double, u"1e300", "column \"single\" holds a value out of range for its member"},
  };
  for (const ReadCase& c : cases) {
    EveryTypeRow row;
    TableRowSerializeContext bag;
    bag.addColumn(ITableColumn::create(c.column, c.type, c.text));
    std::string outcome;
    try {
      row.deserialize(&bag);
      outcome = memberShown(row, c.column);
    } catch (const std::exception& e) {
      outcome = e.what();
    }
    EXPECT_EQ(outcome, c.expected) << toUtf8(c.column) << " from " << toUtf8(c.text);
  }
}

TEST(RowMappingRead, AFailedReadLeavesTheMembersAfterTheFailingOneAsTheyWere) {
  EveryTypeRow row;
  row.text = u"old";
  row.real = 1.5;
  TableRowSerializeContext bag;
  bag.addColumn(ITableColumn::create(u"text", String, u"new"));
  bag.addColumn(ITableColumn::create(u"narrow", Long, u"99999999999"));
  bag.addColumn(ITableColumn::create(u"real", Double, u"2.000000"));
  EXPECT_THROW(row.deserialize(&bag), std::out_of_range);
  EXPECT_EQ(row.text, u"new");  // listed before the failing column
  EXPECT_EQ(row.narrow, 0);
  EXPECT_EQ(row.real, 1.5);  // listed after it
}

TEST_F(RowMappingTest, AnUnsignedValueBeyondALongColumnFailsTheWriteBeforeAnythingIsSent) {
  EveryTypeRow row = withKeys<EveryTypeRow>(zeros());
  row.unsignedWide = uint64_t{1} << 63;
  EXPECT_FALSE(store::addRows(u"hr", u"people", {&row}));
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(lastError().type, ErrorTypeStandardException);
  EXPECT_EQ(toUtf8(lastError().message),
            "column \"unsignedWide\" holds a value out of range for its member");
}

TEST_F(RowMappingTest, AValueTheMemberCannotHoldFailsTheReadWithTheColumnNamed) {
  service_.script(ScriptedAnswer::json(
      R"({"code":10000,"data":{"rows":[{"partition":"p1","rowKey":"r1","etag":"e","tiny":300}]}})"));
  EXPECT_EQ(store::getRow(u"hr", u"people", u"p1", u"r1", makeEveryTypeRow), nullptr);
  EXPECT_EQ(lastError().type, ErrorTypeStandardException);
  EXPECT_EQ(toUtf8(lastError().message),
            "column \"tiny\" holds a value out of range for its member");
}

// A host's own base between TableRow and the mapped class, and a class that
// cannot derive from MappedRow and calls the mapping from its own overrides:
// both write what a plain mapped row writes.
class HostBaseRow : public TableRow {
 public:
  int32_t version = 0;
};

class OnHostBaseRow final : public MappedRow<OnHostBaseRow, HostBaseRow> {
 public:
  std::u16string name;
  static constexpr auto columns() {
    return vela::columns(column(u"name", &OnHostBaseRow::name),
                         column(u"version", &OnHostBaseRow::version));
  }
};

class CallsTheMappingRow final : public HostBaseRow {
 public:
  std::u16string name;
  static constexpr auto columns() {
    return vela::columns(column(u"name", &CallsTheMappingRow::name),
                         column(u"version", &CallsTheMappingRow::version));
  }
  void serialize(ITableRowSerializeContext* context) override { serializeMapped(*this, context); }
  void deserialize(ITableRowSerializeContext* context) override {
    deserializeMapped(*this, context);
  }
};

TEST_F(RowMappingTest, ARowOnAHostBaseAndOneCallingTheMappingItselfWriteAndReadAlike) {
  OnHostBaseRow onBase;
  CallsTheMappingRow callsIt;
  for (HostBaseRow* row : std::initializer_list<HostBaseRow*>{&onBase, &callsIt}) {
    row->setPartitionKey(u"p1");
    row->setRowKey(u"r1");
    row->version = 3;
  }
  onBase.name = callsIt.name = u"Ada";
  const std::string body = sent(onBase);
  EXPECT_EQ(body, sent(callsIt));
  EXPECT_NE(
      body.find(
          R"([{"name":"name","type":0,"value":"Ada"},{"name":"version","type":1,"value":"3"}])"),
      std::string::npos);

  TableRowSerializeContext bag;
  bag.addColumn(ITableColumn::create(u"version", Long, u"9"));
  onBase.deserialize(&bag);
  callsIt.deserialize(&bag);
  EXPECT_EQ(onBase.version, 9);
  EXPECT_EQ(callsIt.version, 9);
}

// Names known only at run time: columns() cannot be constexpr, so a name
// listed twice is refused when the row is first used, and every time after.
const std::u16string& runtimeName(const char16_t* name) {
  static const std::u16string names[] = {u"alpha", u"beta"};
  return name[0] == u'a' ? names[0] : names[1];
}

class RuntimeNamedRow final : public MappedRow<RuntimeNamedRow> {
 public:
  int64_t first = 0;
  int64_t second = 0;
  static auto columns() {
    return vela::columns(column(runtimeName(u"alpha"), &RuntimeNamedRow::first),
                         column(runtimeName(u"beta"), &RuntimeNamedRow::second));
  }
};

class RepeatedRuntimeNameRow final : public MappedRow<RepeatedRuntimeNameRow> {
 public:
  int64_t first = 0;
  bool second = false;
  int64_t third = 0;
  static auto columns() {
    return vela::columns(column(runtimeName(u"alpha"), &RepeatedRuntimeNameRow::first),
                         column(runtimeName(u"beta"), &RepeatedRuntimeNameRow::second),
                         column(runtimeName(u"beta"), &RepeatedRuntimeNameRow::third));
  }
};

TEST_F(RowMappingTest, ANameListedTwiceAtRunTimeIsRefusedAtEveryUse) {
  RuntimeNamedRow distinct;
  distinct.setPartitionKey(u"p1");
  distinct.setRowKey(u"r1");
  distinct.second = 2;
  EXPECT_NE(sent(distinct).find(R"({"name":"beta","type":1,"value":"2"})"), std::string::npos);

  RepeatedRuntimeNameRow repeated;
  repeated.setPartitionKey(u"p1");
  repeated.setRowKey(u"r1");
  const std::string message = "row mapping: the column name \"beta\" is listed twice";
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(store::addRows(u"hr", u"people", {&repeated}));
    EXPECT_EQ(toUtf8(lastError().message), message);
  }
  EXPECT_EQ(service_.requests().size(), 1u);  // only the distinct row's

  TableRowSerializeContext bag;
  try {
    repeated.deserialize(&bag);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(e.what(), message);
  }
}

}  // namespace
}  // namespace testing
}  // namespace vela
