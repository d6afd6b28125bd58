// The tool extensions against the real velatable-server, on the wire: the
// answers' exact text, the owner checks and the whole-table order and paging.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RawHttpClient.h"
#include "ServerProcess.h"

namespace vela {
namespace testing {
namespace {


class ToolExtensionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<ServerProcess>();
    RawHttpClient client(server_->port());
    auto expectOk = [&](const std::string& method, const std::string& target,
                        const std::string& body) {
      ASSERT_EQ(client.send(method, target, body).body(), R"({"code":10000,"data":null})")
          << method << " " << target;
    };
    expectOk("POST", "/thirdtable/namespace/tools-b?owner=alice", "null");
    expectOk("POST", "/thirdtable/namespace/tools-a?owner=alice", "null");
    expectOk("POST", "/thirdtable/namespace/tools-c?owner=bob", "null");
    expectOk("POST", "/thirdtable/table/tools-a/t?owner=alice", "null");
    expectOk("POST", "/thirdtable/table/tools-a/empty?owner=alice", "null");
    // Partitions and row keys sent out of order; "p\u00e9" sorts between "p" and "q".
    std::string rows;
    const struct {
      const char* partition;
      const char* rowKey;
      int n;
    } cells[] = {
        {"q", "r2", 5}, {"p", "r2", 2},         {"q", "r1", 4},
        {"p", "r1", 1}, {"p\xc3\xa9", "r1", 6}, {"p", "r3", 3},
    };
    for (const auto& c : cells) {
      if (!rows.empty()) rows += ",";
      rows += std::string(R"({"partition":")") + c.partition + R"(","rowKey":")" + c.rowKey +
              R"(","etag":"","fields":[{"name":"n","type":1,"value":")" + std::to_string(c.n) +
              R"("}]})";
    }
    expectOk("POST", "/thirdtable/table/tools-a/t/row/batch",
             R"({"owner":"alice","rows":[)" + rows + "]}");
  }
  static void TearDownTestSuite() { server_.reset(); }

  static std::string send(const std::string& method, const std::string& target,
                          const std::string& body = "null") {
    RawHttpClient client(server_->port());
    return client.send(method, target, body).body();
  }

  // The keys "partition/rowKey" of a scan answer's rows, in order, and its hasMore.
  static std::string keysOf(const std::string& answer) {
    std::string keys;
    for (std::size_t at = answer.find(R"("partition":")"); at != std::string::npos;
         at = answer.find(R"("partition":")", at + 1)) {
      const std::size_t p = at + 13;
      const std::size_t pEnd = answer.find('"', p);
      const std::size_t r = answer.find(R"("rowKey":")", pEnd) + 10;
      keys += (keys.empty() ? "" : " ") + answer.substr(p, pEnd - p) + "/" +
              answer.substr(r, answer.find('"', r) - r);
    }
    const bool more = answer.find(R"("hasMore":true)") != std::string::npos;
    return keys + (more ? " +more" : "");
  }

  static std::string scanBody(const std::string& extra, int page, int pageSize,
                              const std::string& filters = "") {
    return R"({"owner":"alice",)" + extra +
           R"("filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[)" + filters +
           R"(]},"page":)" + std::to_string(page) + R"(,"pageSize":)" + std::to_string(pageSize) +
           "}";
  }

  static std::unique_ptr<ServerProcess> server_;
};

std::unique_ptr<ServerProcess> ToolExtensionsTest::server_;

constexpr char kForbidden[] = R"({"code":10006,"data":null,"message":"forbidden"})";
constexpr char kAtLeastThree[] =
    R"({"compareOp":"GREATER_OR_EQUAL","field":{"name":"n","type":1,"value":"3"}})";

TEST_F(ToolExtensionsTest, NamespacesAreListedPerOwnerInByteOrder) {
  EXPECT_EQ(send("GET", "/thirdtable/tools/namespaces?owner=alice"),
            R"({"code":10000,"data":{"namespaces":["tools-a","tools-b"]}})");
  EXPECT_EQ(send("GET", "/thirdtable/tools/namespaces?owner=bob"),
            R"({"code":10000,"data":{"namespaces":["tools-c"]}})");
  EXPECT_EQ(send("GET", "/thirdtable/tools/namespaces?owner=eve"),
            R"({"code":10000,"data":{"namespaces":[]}})");
  EXPECT_EQ(send("GET", "/thirdtable/tools/namespaces"),
            R"({"code":10001,"data":null,"message":"the query carries no owner"})");
  EXPECT_EQ(send("GET", "/thirdtable/tools/namespaces?owner="),
            R"({"code":10001,"data":null,"message":"owner is empty"})");
  EXPECT_EQ(send("POST", "/thirdtable/tools/namespaces?owner=alice"),
            R"({"code":10001,"data":null,"message":"the path takes GET"})");
}

TEST_F(ToolExtensionsTest, PartitionsCarryTheirRowCounts) {
  EXPECT_EQ(send("GET", "/thirdtable/tools/table/tools-a/t/partitions?owner=alice"),
            R"({"code":10000,"data":{"partitions":[{"partition":"p","rows":3},)"
            "{\"partition\":\"p\xc3\xa9\",\"rows\":1},"
            R"({"partition":"q","rows":2}]}})");
  EXPECT_EQ(send("GET", "/thirdtable/tools/table/tools-a/empty/partitions?owner=alice"),
            R"({"code":10000,"data":{"partitions":[]}})");
  EXPECT_EQ(send("GET", "/thirdtable/tools/table/tools-a/t/partitions?owner=bob"), kForbidden);
  EXPECT_EQ(send("GET", "/thirdtable/tools/table/tools-a/nope/partitions?owner=alice"),
            R"({"code":10004,"data":null,"message":"table not found: \"nope\""})");
  EXPECT_EQ(send("GET", "/thirdtable/tools/table/nope/t/partitions?owner=alice"),
            R"({"code":10002,"data":null,"message":"namespace not found: \"nope\""})");
}

TEST_F(ToolExtensionsTest, PartitionsComeInPagesAfterANameOrWithinAPrefixOrLargestFirst) {
  const std::string path = "/thirdtable/tools/table/tools-a/t/partitions?owner=alice";
  const std::string p = R"({"partition":"p","rows":3})", q = R"({"partition":"q","rows":2})",
                    pe = "{\"partition\":\"p\xc3\xa9\",\"rows\":1}";
  const auto page = [](const std::string& partitions, bool more) {
    return R"({"code":10000,"data":{"partitions":[)" + partitions + R"(],"more":)" +
           (more ? "true" : "false") + "}}";
  };
  const struct {
    std::string query;
    std::string answer;
  } cases[] = {
      {"&limit=2", page(p + "," + pe, true)},
      {"&limit=3", page(p + "," + pe + "," + q, false)},
      {"&after=p%C3%A9", page(q, false)},
      {"&after=p&limit=1", page(pe, true)},
      {"&prefix=p", page(p + "," + pe, false)},
      {"&prefix=p&after=p", page(pe, false)},
      {"&prefix=x", page("", false)},
      {"&limit=010000", page(p + "," + pe + "," + q, false)},
      {"&limit=10001",
       R"({"code":10011,"data":null,"message":"limit is \"10001\"; at most 10000"})"},
      {"&limit=99999999999999999999",
       R"({"code":10011,"data":null,"message":"limit is \"99999999999999999999\"; at most 10000"})"},
      {"&limit=0",
       R"({"code":10001,"data":null,"message":"limit must be a whole number from 1 to 10000: \"0\""})"},
      {"&limit=-1",
       R"({"code":10001,"data":null,"message":"limit must be a whole number from 1 to 10000: \"-1\""})"},
      {"&after=%FF", R"({"code":10001,"data":null,"message":"after is not valid UTF-8"})"},
      {"&prefix=%C3", R"({"code":10001,"data":null,"message":"prefix is not valid UTF-8"})"},
      {"&after=%zz",
       R"({"code":10001,"data":null,"message":"after is not well percent-encoded: \"%zz\""})"},
      {"&limit=1&limit=2",
       R"({"code":10001,"data":null,"message":"the query holds more than one limit"})"},
      // The largest partitions: most rows first.
      {"&largest=1", page(p, true)},
      {"&largest=2", page(p + "," + q, true)},
      {"&largest=100", page(p + "," + q + "," + pe, false)},
      {"&largest=101",
       R"({"code":10011,"data":null,"message":"largest is \"101\"; at most 100"})"},
      {"&largest=0",
       R"({"code":10001,"data":null,"message":"largest must be a whole number from 1 to 100: \"0\""})"},
      {"&largest=2&prefix=p",
       R"({"code":10001,"data":null,"message":"largest takes no after, prefix or limit"})"},
      {"&largest=2&largest=3",
       R"({"code":10001,"data":null,"message":"the query holds more than one largest"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(send("GET", path + c.query), c.answer) << c.query;
  EXPECT_EQ(send("GET", "/thirdtable/tools/table/tools-a/nope/partitions?owner=alice&prefix=p"),
            R"({"code":10004,"data":null,"message":"table not found: \"nope\""})");
}

TEST_F(ToolExtensionsTest, TheLargestPartitionsFollowTheWrites) {
  // Ties in byte order; the order follows the writes that change it, and a
  // partition emptied by its deletes is gone.
  const std::string table = "/thirdtable/table/tools-a/ranks";
  const auto put = [&](const std::string& partition, const std::string& rowKey) {
    ASSERT_EQ(send("POST", table + "/row/batch",
                   R"({"owner":"alice","rows":[{"partition":")" + partition +
                       R"(","rowKey":")" + rowKey + R"(","etag":"","fields":[]}]})"),
              R"({"code":10000,"data":null})");
  };
  ASSERT_EQ(send("POST", table + "?owner=alice"), R"({"code":10000,"data":null})");
  for (const char* cell : {"b1", "a1", "b2", "a2", "c1"}) put({cell[0]}, {cell[1]});
  const std::string largest = "/thirdtable/tools/table/tools-a/ranks/partitions?owner=alice&largest=3";
  const std::string answer = R"({"code":10000,"data":{"partitions":[)";
  EXPECT_EQ(send("GET", largest),
            answer + R"({"partition":"a","rows":2},{"partition":"b","rows":2},)" +
                R"({"partition":"c","rows":1}],"more":false}})");
  ASSERT_EQ(send("DELETE", table + "/row", R"({"owner":"alice","partition":"a","rowKeys":["1","2"]})"),
            R"({"code":10000,"data":null})");
  put("c", "2");
  put("c", "3");
  EXPECT_EQ(send("GET", largest),
            answer + R"({"partition":"c","rows":3},{"partition":"b","rows":2}],"more":false}})");
}

TEST_F(ToolExtensionsTest, CountsTheTableAPartitionOrTheRowsThatPassAFilter) {
  const std::string path = "/thirdtable/tools/table/tools-a/t/count";
  const struct {
    std::string body;
    std::string answer;
  } cases[] = {
      {R"({"owner":"alice"})", R"({"code":10000,"data":{"rows":6}})"},
      {R"({"owner":"alice","partition":"p"})", R"({"code":10000,"data":{"rows":3}})"},
      {R"({"owner":"alice","partition":"none"})", R"({"code":10000,"data":{"rows":0}})"},
      {R"({"owner":"alice","filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[)" +
           std::string(kAtLeastThree) + "]}}",
       R"({"code":10000,"data":{"rows":4}})"},
      {R"({"owner":"alice","partition":"q","filterConditionList":{"condition":"MUST_PASS_ALL",)"
       R"("fieldFilters":[)" +
           std::string(kAtLeastThree) + "]}}",
       R"({"code":10000,"data":{"rows":2}})"},
      {R"({"owner":"bob"})", kForbidden},
      {R"({"partition":"p"})", R"({"code":10001,"data":null,"message":"missing member owner"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(send("POST", path, c.body), c.answer) << c.body;
  // An owner in the query is checked too.
  EXPECT_EQ(send("POST", path + "?owner=bob", R"({"owner":"alice"})"), kForbidden);
}

TEST_F(ToolExtensionsTest, AWholeTableScanPagesInPartitionAndRowKeyOrder) {
  const std::string path = "/thirdtable/tools/table/tools-a/t/scan";
  const struct {
    std::string body;
    std::string keys;
  } cases[] = {
      {scanBody("", 0, 0), "p/r1 p/r2 p/r3 p\xc3\xa9/r1 q/r1 q/r2"},
      {scanBody("", 0, 4), "p/r1 p/r2 p/r3 p\xc3\xa9/r1 +more"},
      {scanBody("", 1, 4), "q/r1 q/r2"},
      {scanBody("", 2, 4), ""},
      {scanBody("", 0, 2, kAtLeastThree), "p/r3 p\xc3\xa9/r1 +more"},
      {scanBody("", 1, 2, kAtLeastThree), "q/r1 q/r2"},
      {scanBody(R"("partition":"q",)", 0, 0), "q/r1 q/r2"},
  };
  for (const auto& c : cases) EXPECT_EQ(keysOf(send("POST", path, c.body)), c.keys) << c.body;

  EXPECT_EQ(send("POST", path,
                 R"({"owner":"bob","filterConditionList":{"condition":)"
                 R"("MUST_PASS_ALL","fieldFilters":[]},"page":0,"pageSize":0})"),
            kForbidden);
  EXPECT_EQ(send("POST", path, R"({"owner":"alice","page":0,"pageSize":0})"),
            R"({"code":10001,"data":null,"message":"missing member filterConditionList"})");
}

TEST_F(ToolExtensionsTest, AScanOfOnePartitionAnswersAsScanRowsDoes) {
  const std::string body = scanBody(R"("partition":"p",)", 0, 2);
  EXPECT_EQ(send("POST", "/thirdtable/tools/table/tools-a/t/scan", body),
            send("POST", "/thirdtable/table/tools-a/t/data", body));
}

}  // namespace
}  // namespace testing
}  // namespace vela
