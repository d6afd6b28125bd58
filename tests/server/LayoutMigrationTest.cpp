// A SQLite file of layout 2, made by the build before the answer heads
// (fixtures/README.md), opened by this build: brought to layout 4 on open (its row counts and heads made),
// it answers the scans that the old build answered with the same bytes, and
// takes writes as any other file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ServiceHarness.h"
#include "TemporaryDirectory.h"
#include "storage/sqlite/Sqlite.h"

namespace vela {
namespace server {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VELA_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int64_t layoutOf(const std::string& path) {
  Connection connection(path, SQLITE_OPEN_READONLY);
  Query query = connection.query("PRAGMA user_version");
  query.step();
  return query.integer(0);
}

TEST(LayoutMigrationTest, ALayoutTwoFileAnswersAsItDidBefore) {
  ::vela::testing::TemporaryDirectory directory;
  const std::string path = directory.file("layout2.db");
  std::filesystem::copy_file(std::string(VELA_FIXTURES_DIR) + "/layout2.db", path);
  ASSERT_EQ(layoutOf(path), 2);
  {
    testing::ServiceHarness service(path);
    EXPECT_EQ(service.call("POST", "/thirdtable/tools/table/fixture/people/scan?owner=app1",
                           R"({"owner":"app1","page":0,"pageSize":0,"filterConditionList":)"
                           R"({"condition":"MUST_PASS_ALL","fieldFilters":[]}})")
                  .body,
              fixture("layout2-scan-all.json"));
    EXPECT_EQ(service.call("POST", "/thirdtable/table/fixture/people/data",
                           R"({"owner":"app1","partition":"p1","page":0,"pageSize":2,)"
                           R"("filterConditionList":{"condition":"MUST_PASS_ONE","fieldFilters":[)"
                           R"({"compareOp":"GREATER_OR_EQUAL","field":{"name":"age","type":1,"value":"40"}},)"
                           R"({"compareOp":"EQUAL","field":{"name":"active","type":3,"value":"true"}}]}})")
                  .body,
              fixture("layout2-scan-p1.json"));
    // A write after the migration, and the row it replaced read back.
    const std::string row = testing::rowJson("p1", "a", "[" + testing::fieldJson("age", 1, "5") + "]", "*", true);
    EXPECT_EQ(service.call("PUT", "/thirdtable/table/fixture/people/data/batch?owner=app1",
                           R"({"owner":"app1","condition":[)" + row + "]}")
                  .code(),
              10000);
    const testing::Reply read = service.call("POST", "/thirdtable/table/fixture/people/rowkeys",
                                             R"({"owner":"app1","partition":"p1","rowKeys":["a"]})");
    EXPECT_NE(read.body.find(R"("rowKey":"a","etag":")"), std::string::npos) << read.body;
    EXPECT_NE(read.body.find(R"(","age":5}]})"), std::string::npos) << read.body;
  }
  EXPECT_EQ(layoutOf(path), 4);
  // Opened again, it is left as it is.
  testing::ServiceHarness again(path);
  EXPECT_EQ(layoutOf(path), 4);
}

}  // namespace
}  // namespace server
}  // namespace vela
