// What the service confirmed is on disk: a server stopped and started again
// on the same file serves the same data.
#include <gtest/gtest.h>

#include <filesystem>

#include "ServiceTest.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

class DurabilityTest : public ServiceTest {};

TEST_F(DurabilityTest, DataSurvivesARestartOnTheSameFile) {
  TemporaryDirectory directory;
  ServerProcess::Options options;
  options.database = directory.file("durable.db");
  std::u16string tag;
  {
    ServerProcess first(options);
    useServer(first);
    makeTable(u"kept", u"t");
    Record row(u"p", u"r");
    row.with(u"name", String, u"stays").with(u"n", Double, u"0.1");
    tag = storeRow(u"kept", u"t", row);
    ASSERT_FALSE(tag.empty());
    EXPECT_EQ(first.stop(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(options.database + "-wal"))
      << "a clean stop folds the log into the file";

  ServerProcess second(options);
  useServer(second);
  EXPECT_TRUE(store::existNamespace(u"kept"));
  EXPECT_EQ(store::listTables(u"kept"), Keys{u"t"});
  const auto row = store::getRow(u"kept", u"t", u"p", u"r", Record::factory());
  ASSERT_TRUE(row);
  EXPECT_EQ(row->getETag(), tag);
  EXPECT_EQ(asRecord(row).received,
            (std::map<std::u16string, Cell>{{u"name", {String, u"stays"}},
                                            {u"n", {Double, u"0.100000"}}}));

  // Entity tags stay unique across the restart.
  Record next(u"p", u"r2");
  ASSERT_TRUE(store::addRows(u"kept", u"t", {&next}));
  EXPECT_NE(store::getRow(u"kept", u"t", u"p", u"r2", Record::factory())->getETag(), tag);
}

// Unlike the test above, the server gets no orderly stop, so the row must have been stored for
// good by the time addRows returned true.
TEST_F(DurabilityTest, ConfirmedWritesSurviveAKill) {
  TemporaryDirectory directory;
  ServerProcess::Options options;
  options.database = directory.file("killed.db");
  {
    ServerProcess first(options);
    useServer(first);
    makeTable(u"kept", u"t");
    Record row(u"p", u"r");
    ASSERT_TRUE(store::addRows(u"kept", u"t", {&row}));
    // Nothing runs between the confirmed add and the kill, so no later call can have helped the
    // row onto the disk.
    first.kill();
  }
  ServerProcess second(options);
  useServer(second);
  EXPECT_EQ(rowKeys(scanAll(u"kept", u"t", u"p", 10)), Keys{u"r"});
}

}  // namespace
}  // namespace testing
}  // namespace vela
