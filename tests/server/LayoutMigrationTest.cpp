// SQLite files of older layouts, made by older builds (fixtures/README.md),
// opened by this build: brought to its layout on open (a layout-2 file has
// its row counts made), they answer the reads that the old build answered
// with the same bytes, and take writes as any other file. A layout-4 file
// keeps the answer heads it stored; a write must not leave a row answered
// from its old head.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "ServiceHarness.h"
#include "TemporaryDirectory.h"
#include "storage/sqlite/Schema.h"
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
  EXPECT_EQ(layoutOf(path), kStoreLayout);
  // Opened again, it is left as it is.
  testing::ServiceHarness again(path);
  EXPECT_EQ(layoutOf(path), kStoreLayout);
}

const char kScanAll[] =
    R"({"owner":"app1","page":0,"pageSize":0,"filterConditionList":)"
    R"({"condition":"MUST_PASS_ALL","fieldFilters":[]}})";
const char kNewKey[] = R"(n\"e\\w\t\u0002 ß)";  // the key of the row the layout-4 build added, as JSON text

std::string etagOf(const web::json::value& row) { return row.at("etag").as_string(); }

// The row of scan (its "rows") with the row key given.
web::json::value rowOf(const testing::Reply& scan, const std::string& rowKey) {
  for (const auto& row : scan.data().at("rows").as_array()) {
    if (row.at("rowKey").as_string() == rowKey) return row;
  }
  return web::json::value::null();
}

class LayoutFourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(std::string(VELA_FIXTURES_DIR) + "/layout4.db", path_);
    ASSERT_EQ(layoutOf(path_), 4);
  }

  ::vela::testing::TemporaryDirectory directory_;
  const std::string path_ = directory_.file("layout4.db");
};

TEST_F(LayoutFourTest, AnswersFromTheKeptHeadsAsItDidBefore) {
  testing::ServiceHarness service(path_);
  EXPECT_EQ(layoutOf(path_), kStoreLayout);
  EXPECT_EQ(service.call("POST", "/thirdtable/tools/table/fixture/people/scan?owner=app1", kScanAll).body,
            fixture("layout4-scan-all.json"));
  EXPECT_EQ(service.call("POST", "/thirdtable/table/fixture/people/data",
                         R"({"owner":"app1","partition":"p1","page":0,"pageSize":3,)"
                         R"("filterConditionList":{"condition":"MUST_PASS_ONE","fieldFilters":[)"
                         R"({"compareOp":"GREATER_OR_EQUAL","field":{"name":"age","type":1,"value":"40"}},)"
                         R"({"compareOp":"EQUAL","field":{"name":"active","type":3,"value":"true"}},)"
                         R"({"compareOp":"EQUAL","field":{"name":"w","type":1,"value":"9"}}]}})")
                .body,
            fixture("layout4-scan-p1.json"));
  EXPECT_EQ(service.call("POST", "/thirdtable/table/fixture/people/rowkeys",
                         std::string(R"({"owner":"app1","partition":"p1","rowKeys":["a",")") + kNewKey +
                             R"("]})")
                .body,
            fixture("layout4-get.json"));
}

// Each write that replaces a row which has a kept head: an update with the
// row's tag, and an add that forces. Afterwards every read names the new tag
// and fields; the old head would name the old tag.
TEST_F(LayoutFourTest, ARowWrittenAgainIsNotAnsweredFromItsOldHead) {
  testing::ServiceHarness service(path_);
  const testing::Reply before = service.call("POST", "/thirdtable/tools/table/fixture/people/scan?owner=app1", kScanAll);
  const std::string newKey = "n\"e\\w\t\u0002 ß";
  struct Case {
    const char* name;
    std::string rowKey;
    std::string method;
    std::string target;
    std::string body;
  };
  const std::string fields = "[" + testing::fieldJson("age", 1, "77") + "]";
  const std::vector<Case> cases = {
      {"update with the tag", "a", "PUT", "/thirdtable/table/fixture/people/data/batch?owner=app1",
       R"({"owner":"app1","condition":[)" + testing::rowJson("p1", "a", fields, etagOf(rowOf(before, "a"))) + "]}"},
      {"forced add, escaped key", newKey, "POST", "/thirdtable/table/fixture/people/row/batch",
       R"({"owner":"app1","rows":[)" + testing::rowJson("p1", newKey, fields, "", true) + "]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string oldTag = etagOf(rowOf(before, c.rowKey));
    ASSERT_EQ(service.call(c.method, c.target, c.body).code(), 10000);
    const testing::Reply scan = service.call("POST", "/thirdtable/tools/table/fixture/people/scan?owner=app1", kScanAll);
    const web::json::value scanned = rowOf(scan, c.rowKey);
    ASSERT_FALSE(scanned.is_null()) << scan.body;
    EXPECT_NE(etagOf(scanned), oldTag) << scan.body;
    EXPECT_EQ(scanned.at("age").as_integer(), 77) << scan.body;
    const web::json::value key = web::json::value::string(c.rowKey);
    const testing::Reply got = service.call(
        "POST", "/thirdtable/table/fixture/people/rowkeys",
        R"({"owner":"app1","partition":"p1","rowKeys":[)" + key.serialize() + "]}");
    ASSERT_EQ(got.data().at("rows").size(), 1u) << got.body;
    EXPECT_EQ(etagOf(got.data().at("rows").at(0)), etagOf(scanned));
    // The filtered page reads the same rows through its own statement.
    const testing::Reply page = service.call(
        "POST", "/thirdtable/table/fixture/people/data",
        R"({"owner":"app1","partition":"p1","page":0,"pageSize":10,"filterConditionList":)"
        R"({"condition":"MUST_PASS_ALL","fieldFilters":[{"compareOp":"EQUAL","field":)"
        R"({"name":"age","type":1,"value":"77"}}]}})");
    EXPECT_EQ(etagOf(rowOf(page, c.rowKey)), etagOf(scanned)) << page.body;
  }
  // The rows no write touched still answer as the old build did.
  const testing::Reply after = service.call("POST", "/thirdtable/tools/table/fixture/people/scan?owner=app1", kScanAll);
  EXPECT_EQ(rowOf(after, "b").serialize(), rowOf(before, "b").serialize());
}

}  // namespace
}  // namespace server
}  // namespace vela
