// A namespace belongs to the owner that created it: another owner is refused
// on every operation that carries an owner, and nothing it sends changes
// anything.
#include <gtest/gtest.h>

#include "ServiceTest.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

class OwnerIsolationTest : public OneRowTest {
 protected:
  OwnerIsolationTest() : OneRowTest(u"r") {}

  // As owner-a: the namespace, its one table and its one row are as SetUp left them.
  void expectUntouched() {
    setOwner(u"owner-a");
    EXPECT_EQ(store::listTables(ns_), Keys{u"t"});
    expectTheRowAlone();
  }
};

TEST_F(OwnerIsolationTest, ASecondOwnerIsRefusedOnEveryOwnerCarryingOperation) {
  setOwner(u"owner-b");
  Record intruder(u"p", u"r", u"*");
  intruder.with(u"v", Long, u"666");
  Record newRow(u"p", u"new");
  auto scan = IRowScanFilter::create();
  scan->setPartitionKey(u"p");

  EXPECT_FALSE(store::deleteNamespace(ns_));
  EXPECT_EQ(store::listTables(ns_), Keys{});
  EXPECT_FALSE(store::createTable(ns_, u"t2"));
  EXPECT_FALSE(store::deleteTable(ns_, u"t"));
  EXPECT_FALSE(store::addRows(ns_, u"t", {&newRow}));
  EXPECT_FALSE(store::addRows(ns_, u"t", {&intruder}));
  EXPECT_FALSE(store::updateRows(ns_, u"t", {&intruder}));
  EXPECT_FALSE(store::deleteRows(ns_, u"t", u"p", {u"r"}));
  EXPECT_FALSE(store::getRow(ns_, u"t", u"p", u"r", Record::factory()));
  EXPECT_TRUE(store::scanRows(ns_, u"t", scan.get(), Record::factory()).empty());
  EXPECT_FALSE(store::createNamespace(ns_)) << "the name is taken whoever asks";

  // Existence is public.
  EXPECT_TRUE(store::existNamespace(ns_));
  EXPECT_TRUE(store::existTable(ns_, u"t"));

  expectUntouched();
  EXPECT_FALSE(store::existTable(ns_, u"t2"));
}

TEST_F(OwnerIsolationTest, AnEmptyOwnerIsRefused) {
  setOwner(u"");
  EXPECT_FALSE(store::createNamespace(uniqueName(u"unowned")));
  EXPECT_FALSE(store::existNamespace(uniqueName(u"unowned")));
  EXPECT_EQ(store::listTables(ns_), Keys{});
  EXPECT_FALSE(store::deleteRows(ns_, u"t", u"p", {u"r"}));
  expectUntouched();
}

}  // namespace
}  // namespace testing
}  // namespace vela
