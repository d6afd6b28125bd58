#include "NameRoundTrip.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Record.h"

namespace vela {
namespace testing {

void PrintTo(const NameCase& name, std::ostream* out) { *out << name.label; }

void storeAndReadByName(const std::u16string& ns, const std::u16string& name,
                        std::shared_ptr<ITableRow>& found) {
  ASSERT_TRUE(store::createNamespace(ns));
  EXPECT_TRUE(store::existNamespace(ns));
  ASSERT_TRUE(store::createTable(ns, name));
  EXPECT_TRUE(store::existTable(ns, name));
  EXPECT_EQ(store::listTables(ns), std::vector<std::u16string>{name});

  Record row(name, name);
  row.with(name, String, name);
  ASSERT_TRUE(store::addRows(ns, name, {&row}));
  found = store::getRow(ns, name, name, name, Record::factory());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->getPartitionKey(), name);
  EXPECT_EQ(found->getRowKey(), name);
  EXPECT_EQ(asRecord(found).received, (std::map<std::u16string, Cell>{{name, {String, name}}}));
}

}  // namespace testing
}  // namespace vela
