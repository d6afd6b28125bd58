// The whole life of a namespace, its tables and their rows, through the
// library against the real service.
#include <gtest/gtest.h>

#include "ServiceTest.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

class LifecycleTest : public ServiceTest {};

// The column holds the operand and stands to the right of the operator: "age", 30.5 and
// GreaterOrEqual pass a row whose age is at least 30.5.
std::shared_ptr<IColumnFilter> compare(const std::u16string& name, TableValueType type,
                                       const std::u16string& text, ColumnFilterCompareOp op) {
  return IColumnFilter::create(ITableColumn::create(name, type, text), op);
}

// A repeated create or delete is answered with false and not with an exception, and the state
// between the calls is read back with existNamespace.
TEST_F(LifecycleTest, NamespaceIsCreatedTestedAndDeletedOnce) {
  const std::u16string ns = uniqueName(u"ns");
  EXPECT_FALSE(store::existNamespace(ns));
  EXPECT_TRUE(store::createNamespace(ns));
  EXPECT_FALSE(store::createNamespace(ns)) << "namespace exists";
  EXPECT_TRUE(store::existNamespace(ns));
  EXPECT_TRUE(store::deleteNamespace(ns));
  EXPECT_FALSE(store::existNamespace(ns));
  EXPECT_FALSE(store::deleteNamespace(ns)) << "namespace not found";
}

TEST_F(LifecycleTest, TablesAreListedInNameOrderAndBlockTheNamespaceDeletion) {
  const std::u16string ns = uniqueName(u"ns");
  ASSERT_TRUE(store::createNamespace(ns));
  EXPECT_EQ(store::listTables(ns), Keys{});
  EXPECT_TRUE(store::createTable(ns, u"orders"));
  // Created second but listed first, which shows that the list follows the names and not the time
  // of creation.
  EXPECT_TRUE(store::createTable(ns, u"archive"));
  EXPECT_FALSE(store::createTable(ns, u"orders")) << "table exists";
  EXPECT_EQ(store::listTables(ns), (Keys{u"archive", u"orders"}));
  EXPECT_TRUE(store::existTable(ns, u"orders"));
  EXPECT_FALSE(store::existTable(ns, u"missing"));
  // A namespace that does not exist gives the same false as a missing table; the caller cannot
  // tell the two apart here.
  EXPECT_FALSE(store::existTable(uniqueName(u"no-such-namespace"), u"orders"));

  // Refused while both tables exist. The same call succeeds at the end, once the two have been
  // deleted.
  EXPECT_FALSE(store::deleteNamespace(ns)) << "namespace not empty";
  EXPECT_TRUE(store::deleteTable(ns, u"orders"));
  EXPECT_FALSE(store::deleteTable(ns, u"orders")) << "table not found";
  EXPECT_FALSE(store::existTable(ns, u"orders"));
  EXPECT_TRUE(store::deleteTable(ns, u"archive"));
  EXPECT_TRUE(store::deleteNamespace(ns));
}

TEST_F(LifecycleTest, RowsComeBackWithTheirTypesAndAFreshEntityTag) {
  const std::u16string ns = uniqueName(u"ns");
  makeTable(ns, u"t");
  Record row(u"p1", u"r1");
  row.with(u"name", String, u"Ada").with(u"age", Long, u"-42").with(u"score", Double, u"2.5");
  row.with(u"whole", Double, u"2.000000").with(u"active", Bool, u"true");
  ASSERT_TRUE(store::addRows(ns, u"t", {&row}, 3));

  const auto found = store::getRow(ns, u"t", u"p1", u"r1", Record::factory());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->getPartitionKey(), u"p1");
  EXPECT_EQ(found->getRowKey(), u"r1");
  // The row was sent without a tag, so a tag found here was set by the service.
  EXPECT_FALSE(found->getETag().empty());
  // Values are compared as text. The Double sent as "2.5" is expected as "2.500000", while the
  // Long and the Bool keep the form in which they were sent.
  const std::map<std::u16string, Cell> expected = {
      {u"name", {String, u"Ada"}},       {u"age", {Long, u"-42"}},
      {u"score", {Double, u"2.500000"}},  // a Double stays a Double, also when whole
      {u"whole", {Double, u"2.000000"}}, {u"active", {Bool, u"true"}},
  };
  EXPECT_EQ(asRecord(found).received, expected);

  // A row that is not there gives an empty pointer. The second lookup uses a row key that exists,
  // but in partition p1.
  EXPECT_FALSE(store::getRow(ns, u"t", u"p1", u"absent", Record::factory()));
  EXPECT_FALSE(store::getRow(ns, u"t", u"p2", u"r1", Record::factory()))
      << "keys are per partition";
}

// The writes of one row: the table holds p/r with v = 1 (OneRowTest).
class LifecycleRowTest : public OneRowTest {
 protected:
  LifecycleRowTest() : OneRowTest(u"r") {}
};

TEST_F(LifecycleRowTest, AddingAnExistingRowIsRefusedUnlessForced) {
  Record again(u"p", u"r");
  again.with(u"v", Long, u"2");
  EXPECT_FALSE(store::addRows(ns_, u"t", {&again})) << "row exists";
  Record forced(u"p", u"r", u"*");
  forced.with(u"w", String, u"x");
  EXPECT_TRUE(store::addRows(ns_, u"t", {&forced}));

  const auto stored = store::getRow(ns_, u"t", u"p", u"r", Record::factory());
  ASSERT_TRUE(stored);
  EXPECT_EQ(asRecord(stored).received, (std::map<std::u16string, Cell>{{u"w", {String, u"x"}}}))
      << "a forced add replaces the whole row";
}

TEST_F(LifecycleRowTest, UpdatesNeedTheStoredEntityTagUnlessForced) {
  Record update(u"p", u"r", tag_);
  update.with(u"v", Long, u"2");
  ASSERT_TRUE(store::updateRows(ns_, u"t", {&update}));
  const auto afterUpdate = store::getRow(ns_, u"t", u"p", u"r", Record::factory());
  EXPECT_EQ(asRecord(afterUpdate).received.at(u"v"), (Cell{Long, u"2"}));
  EXPECT_NE(afterUpdate->getETag(), tag_) << "every write sets a new entity tag";

  Record stale(u"p", u"r", tag_);
  stale.with(u"v", Long, u"3");
  EXPECT_FALSE(store::updateRows(ns_, u"t", {&stale})) << "entity tag mismatch";
  Record forced(u"p", u"r", u"*");
  forced.with(u"v", Long, u"4");
  EXPECT_TRUE(store::updateRows(ns_, u"t", {&forced}));
  EXPECT_EQ(asRecord(store::getRow(ns_, u"t", u"p", u"r", Record::factory())).received.at(u"v"),
            (Cell{Long, u"4"}));

  Record missing(u"p", u"nothing", u"*");
  EXPECT_FALSE(store::updateRows(ns_, u"t", {&missing})) << "row not found, even when forced";
}

TEST_F(LifecycleTest, DeleteRowsRemovesTheKeysThatExistAndIgnoresTheOthers) {
  const std::u16string ns = uniqueName(u"ns");
  makeTable(ns, u"t");
  Record a(u"p", u"a"), b(u"p", u"b");
  ASSERT_TRUE(store::addRows(ns, u"t", {&a, &b}));
  // One of the two keys does not exist, yet the call reports success and the other row is deleted.
  EXPECT_TRUE(store::deleteRows(ns, u"t", u"p", {u"a", u"never-there"}));
  EXPECT_EQ(rowKeys(scanAll(ns, u"t", u"p", 10)), Keys{u"b"});
}

TEST_F(LifecycleTest, ScansPageThroughAPartitionInRowKeyOrder) {
  const std::u16string ns = uniqueName(u"ns");
  makeTable(ns, u"t");
  std::vector<Record> records;
  // Added out of order, so the sorted result cannot come from the order of insertion.
  for (const char16_t* key : {u"r3", u"r1", u"r5", u"r2", u"r4"}) records.emplace_back(u"p", key);
  // Its row key r0 sorts before r1 and would head the results if a scan looked beyond its
  // partition.
  Record elsewhere(u"other", u"r0");
  std::vector<ITableRow*> rows = {&elsewhere};
  // Pointers are taken only after the vector is complete. Growing it later could move the records
  // and leave the pointers dangling.
  for (Record& record : records) rows.push_back(&record);
  ASSERT_TRUE(store::addRows(ns, u"t", rows));

  // Five rows at two a page take three pages of 2, 2 and 1, so the joined keys would show a row
  // lost or repeated at a page border.
  EXPECT_EQ(rowKeys(scanAll(ns, u"t", u"p", 2)), (Keys{u"r1", u"r2", u"r3", u"r4", u"r5"}));
  EXPECT_EQ(rowKeys(scanAll(ns, u"t", u"p", 0)), (Keys{u"r1", u"r2", u"r3", u"r4", u"r5"}))
      << "page size 0 is the default size";
  EXPECT_EQ(rowKeys(scanAll(ns, u"t", u"nobody", 2)), Keys{});

  // Asks for single pages directly, since scanAll gathers a whole partition. Five rows at two a
  // page do not reach page 7.
  auto beyond = IRowScanFilter::create();
  beyond->setPartitionKey(u"p");
  beyond->setPageSize(2);
  beyond->setPageNumber(7);
  EXPECT_TRUE(store::scanRows(ns, u"t", beyond.get(), Record::factory()).empty());
  // A refused page number gives an empty list, just as a page past the end does; the result alone
  // does not tell them apart.
  beyond->setPageNumber(-1);
  EXPECT_TRUE(store::scanRows(ns, u"t", beyond.get(), Record::factory()).empty()) << "bad request";
}

TEST_F(LifecycleTest, ScanFiltersCombineAllOrOne) {
  const std::u16string ns = uniqueName(u"ns");
  makeTable(ns, u"t");
  // The four rows cover the cases of a number comparison: 20 fails, 70 passes, c has no age, and d
  // has an age stored as text.
  Record young(u"p", u"a"), old(u"p", u"b"), unknownAge(u"p", u"c"), textAge(u"p", u"d");
  young.with(u"age", Long, u"20").with(u"city", String, u"Oslo");
  old.with(u"age", Long, u"70").with(u"city", String, u"Rome");
  unknownAge.with(u"city", String, u"Oslo");
  textAge.with(u"age", String, u"99");
  ASSERT_TRUE(store::addRows(ns, u"t", {&young, &old, &unknownAge, &textAge}));

  auto filter = IRowScanFilter::create();
  // A Double operand compares with Long fields.
  filter->ColumnFilters().push_back(compare(u"age", Double, u"30.5", GreaterOrEqual));
  EXPECT_EQ(rowKeys(scanAll(ns, u"t", u"p", 10, filter.get())), Keys{u"b"})
      << "rows without the field or with a text field fail a number comparison";

  // Both conditions must now hold, as no other way to combine them has been set. The row b is old
  // enough but in Rome; a and c are in Oslo but fail on age.
  filter->ColumnFilters().push_back(compare(u"city", String, u"Oslo", Equal));
  EXPECT_EQ(rowKeys(scanAll(ns, u"t", u"p", 10, filter.get())), Keys{});
  filter->setFilterCondition(MustPassOne);
  // One condition is enough now: a and c pass by city, b by age. The row d still fails both, with
  // a text age and no city.
  EXPECT_EQ(rowKeys(scanAll(ns, u"t", u"p", 10, filter.get())), (Keys{u"a", u"b", u"c"}));

  // Filtered pages count only the rows that pass.
  EXPECT_EQ(rowKeys(scanAll(ns, u"t", u"p", 1, filter.get())), (Keys{u"a", u"b", u"c"}));
}

}  // namespace
}  // namespace testing
}  // namespace vela
