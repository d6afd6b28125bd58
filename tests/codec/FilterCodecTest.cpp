/*
 * Checks how a row scan filter becomes the JSON object of a request. The helpers build column
 * filters and a complete scan filter, run the encoder and hand back the text, which a table of
 * cases compares in full. A second test checks the lookups from enum value to protocol name on
 * their own, including values outside the enums, which give an empty name there and in the encoded
 * object alike. The last test covers what can't be encoded at all and must throw.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Text.h"
#include "codec/FilterCodec.h"

namespace vela {
namespace {

using Filters = std::vector<std::shared_ptr<IColumnFilter>>;

// Builds one comparison, "column op value". The value is passed as text whatever the type says, so
// a Long operand is written u"30".
std::shared_ptr<IColumnFilter> compare(const std::u16string& name, TableValueType type,
                                       const std::u16string& value, ColumnFilterCompareOp op) {
  return IColumnFilter::create(ITableColumn::create(name, type, value), op);
}

// Sets everything a scan filter can carry in these tests and returns the encoded text. Because the
// callers compare that text exactly, a partition or page member leaking into the object would fail
// each case.
std::string encoded(FilterConditon condition, const Filters& filters) {
  const std::shared_ptr<IRowScanFilter> filter = IRowScanFilter::create();
  // Paging and partition travel beside the filter object, never in it.
  filter->setPartitionKey(u"part");
  filter->setPageSize(20);
  filter->setPageNumber(2);
  filter->setFilterCondition(condition);
  // ColumnFilters() gives access to the filter's own list, so this assignment replaces its
  // contents.
  filter->ColumnFilters() = filters;
  return codec::encodeScanFilter(*filter).serialize();
}

TEST(ScanFilterEncoder, WritesTheConditionAndEachColumnFilterInListOrder) {
  // One object that a case below lists two times, by the same pointer. The encoder must write it
  // per entry and not merge equal ones.
  const std::shared_ptr<IColumnFilter> twice = compare(u"x", String, u"y", Less);
  // clang-format off
  const struct {
    const char* what;
    FilterConditon condition;
    Filters filters;
    const char* expected;
  } cases[] = {
      {"no column filters", MustPassAll, {}, R"({"condition":"MUST_PASS_ALL","fieldFilters":[]})"},
      {"one comparison", MustPassOne, {compare(u"age", Long, u"30", GreaterOrEqual)},
       R"({"condition":"MUST_PASS_ONE","fieldFilters":[{"compareOp":"GREATER_OR_EQUAL",)"
       R"("field":{"name":"age","type":1,"value":"30"}}]})"},
      {"list order, not name order", MustPassAll,
       {compare(u"z", String, u"1", Greater), compare(u"a", Double, u"2.5", LessOrEqual),
        compare(u"m", Long, u"3", Equal)},
       R"({"condition":"MUST_PASS_ALL","fieldFilters":[)"
       R"({"compareOp":"GREATER","field":{"name":"z","type":0,"value":"1"}},)"
       R"({"compareOp":"LESS_OR_EQUAL","field":{"name":"a","type":2,"value":"2.5"}},)"
       R"({"compareOp":"EQUAL","field":{"name":"m","type":1,"value":"3"}}]})"},
      {"one filter listed twice is written twice", MustPassOne, {twice, twice},
       R"({"condition":"MUST_PASS_ONE","fieldFilters":[)"
       R"({"compareOp":"LESS","field":{"name":"x","type":0,"value":"y"}},)"
       R"({"compareOp":"LESS","field":{"name":"x","type":0,"value":"y"}}]})"},
      {"a Bool operand stays text", MustPassAll, {compare(u"ok", Bool, u"true", Equal)},
       R"({"condition":"MUST_PASS_ALL","fieldFilters":[)"
       R"({"compareOp":"EQUAL","field":{"name":"ok","type":3,"value":"true"}}]})"},
      {"values outside the tables are sent as empty names", static_cast<FilterConditon>(2),
       {compare(u"a", Long, u"1", static_cast<ColumnFilterCompareOp>(5))},
       R"({"condition":"","fieldFilters":[{"compareOp":"","field":{"name":"a","type":1,"value":"1"}}]})"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The label tells which case failed, as the expected texts look much alike.
    EXPECT_EQ(encoded(c.condition, c.filters), c.expected) << c.what;
  }
}

// The numbers are spelled out instead of the enumerators, so the test also pins the numbering: 2
// must stay EQUAL, between the two lower and the two higher operators. The casts let values
// through that have no enumerator, which must give an empty name rather than throw.
TEST(FilterNames, NameEachValueOfTheTablesAndNothingElse) {
  // clang-format off
  const struct {
    int32_t value;
    const char16_t* name;
  } compareOps[] = {
      {0, u"LESS"}, {1, u"LESS_OR_EQUAL"}, {2, u"EQUAL"}, {3, u"GREATER_OR_EQUAL"}, {4, u"GREATER"},
      {5, u""},        // one past the last operator
      {-1, u""},       // below the first
      {INT32_MIN, u""},
      {INT32_MAX, u""},
  };
  const struct {
    int32_t value;
    const char16_t* name;
  } conditions[] = {
      {0, u"MUST_PASS_ALL"}, {1, u"MUST_PASS_ONE"},
      {2, u""},   // one past the last condition
      {-1, u""},  // below the first
  };
  // clang-format on
  // Twice over: a miss must not have changed the table for later lookups.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : compareOps) {
      EXPECT_EQ(codec::compareOpName(static_cast<ColumnFilterCompareOp>(c.value)), c.name)
          << c.value;
    }
    for (const auto& c : conditions) {
      EXPECT_EQ(codec::conditionName(static_cast<FilterConditon>(c.value)), c.name) << c.value;
    }
  }
}

TEST(ScanFilterEncoder, RefusesAnEmptyEntryOrAFilterWithoutAColumn) {
  const std::shared_ptr<IRowScanFilter> withEmptyEntry = IRowScanFilter::create();
  // The empty entry follows a valid one: the encoder must give up on the whole filter, not skip
  // the entry, since a dropped condition would change which rows match.
  withEmptyEntry->ColumnFilters() = {compare(u"a", Long, u"1", Less), nullptr};
  EXPECT_THROW(codec::encodeScanFilter(*withEmptyEntry), std::invalid_argument);

  // Creating a filter without a column is allowed; it is refused only when encoded.
  const std::shared_ptr<IColumnFilter> noColumn = IColumnFilter::create(nullptr, Less);
  EXPECT_THROW(codec::encodeColumnFilter(*noColumn), std::invalid_argument);
  const std::shared_ptr<IRowScanFilter> withNoColumn = IRowScanFilter::create();
  withNoColumn->ColumnFilters() = {noColumn};
  // The same filter inside a scan filter: the exception has to come through the outer encoder as
  // well.
  EXPECT_THROW(codec::encodeScanFilter(*withNoColumn), std::invalid_argument);
}

}  // namespace
}  // namespace vela
