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

  // The keys "partition/rowKey" of a scan answer's rows, in order, its
  // hasMore and the continuation key it names ("next=partition/rowKey").
  static std::string keysOf(const std::string& answer) {
    const auto keyAt = [&](std::size_t at) {
      const std::size_t p = at + 13;
      const std::size_t pEnd = answer.find('"', p);
      const std::size_t r = answer.find(R"("rowKey":")", pEnd) + 10;
      return answer.substr(p, pEnd - p) + "/" + answer.substr(r, answer.find('"', r) - r);
    };
    std::string keys;
    const std::size_t rows = answer.find(R"("rows":[)");
    for (std::size_t at = answer.find(R"("partition":")", rows); at != std::string::npos;
         at = answer.find(R"("partition":")", at + 1)) {
      keys += (keys.empty() ? "" : " ") + keyAt(at);
    }
    const bool more = answer.find(R"("hasMore":true)") != std::string::npos;
    const std::size_t next = answer.find(R"("next":{"partition":")");
    return keys + (more ? " +more" : "") +
           (next < rows ? " next=" + keyAt(next + 8) : std::string());
  }

  // One row without fields, in the table at path table.
  static void putEmptyRow(const std::string& table, const std::string& partition,
                          const std::string& rowKey) {
    ASSERT_EQ(send("POST", table + "/row/batch",
                   R"({"owner":"alice","rows":[{"partition":")" + partition +
                       R"(","rowKey":")" + rowKey + R"(","etag":"","fields":[]}]})"),
              R"({"code":10000,"data":null})");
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
    putEmptyRow(table, partition, rowKey);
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
      {scanBody("", 0, 4), "p/r1 p/r2 p/r3 p\xc3\xa9/r1 +more next=p\xc3\xa9/r1"},
      {scanBody("", 1, 4), "q/r1 q/r2"},
      {scanBody("", 2, 4), ""},
      {scanBody("", 0, 2, kAtLeastThree), "p/r3 p\xc3\xa9/r1 +more next=p\xc3\xa9/r1"},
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

TEST_F(ToolExtensionsTest, AScanOfOnePartitionAnswersAsScanRowsDoesWithItsContinuation) {
  // The same answer, and where more rows follow the key to continue after.
  const std::string path = "/thirdtable/tools/table/tools-a/t/scan";
  const std::string last = scanBody(R"("partition":"p",)", 1, 2);
  EXPECT_EQ(send("POST", path, last), send("POST", "/thirdtable/table/tools-a/t/data", last));
  std::string first = send("POST", "/thirdtable/table/tools-a/t/data",
                           scanBody(R"("partition":"p",)", 0, 2));
  ASSERT_EQ(first.find(R"({"code":10000,"data":{"hasMore":true,"page")"), 0u) << first;
  first.insert(first.find(R"(,"page")"), R"(,"next":{"partition":"p","rowKey":"r2"})");
  EXPECT_EQ(send("POST", path, scanBody(R"("partition":"p",)", 0, 2)), first);
}

TEST_F(ToolExtensionsTest, AScanContinuesStrictlyAfterAKeyWithTheSameFiltersAndPageSize) {
  const std::string path = "/thirdtable/tools/table/tools-a/t/scan";
  const auto after = [](const std::string& partition, const std::string& rowKey) {
    return R"("after":{"partition":")" + partition + R"(","rowKey":")" + rowKey + R"("},)";
  };
  const struct {
    std::string body;
    std::string keys;
  } cases[] = {
      {scanBody(after("p", "r1"), 0, 2), "p/r2 p/r3 +more next=p/r3"},
      {scanBody(after("p", "r3"), 0, 0), "p\xc3\xa9/r1 q/r1 q/r2"},
      // A key that no row has (deleted since): the rows after its place.
      {scanBody(after("p", "r1x"), 0, 1), "p/r2 +more next=p/r2"},
      {scanBody(after("p", "zz"), 0, 0), "p\xc3\xa9/r1 q/r1 q/r2"},
      {scanBody(after("", ""), 0, 0), "p/r1 p/r2 p/r3 p\xc3\xa9/r1 q/r1 q/r2"},
      {scanBody(after("q", "r2"), 0, 0), ""},
      {scanBody(after("p", "r3"), 0, 1, kAtLeastThree), "p\xc3\xa9/r1 +more next=p\xc3\xa9/r1"},
      {scanBody(R"("partition":"p",)" + after("p", "r1"), 0, 1), "p/r2 +more next=p/r2"},
      {scanBody(R"("partition":"p",)" + after("p", "r2"), 0, 1), "p/r3"},
      {R"({"owner":"alice","filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]},)"
       R"("pageSize":2,"after":{"partition":"p\u00e9","rowKey":"r1"}})",
       "q/r1 q/r2"},
  };
  for (const auto& c : cases) EXPECT_EQ(keysOf(send("POST", path, c.body)), c.keys) << c.body;
}

TEST_F(ToolExtensionsTest, AContinuationKeyNoRowCouldHaveIsRefused) {
  const std::string path = "/thirdtable/tools/table/tools-a/t/scan";
  const auto refused = [](const std::string& message) {
    return R"({"code":10001,"data":null,"message":")" + message + R"("})";
  };
  const std::string filters =
      R"({"owner":"alice","filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]},)";
  const struct {
    std::string rest;
    std::string answer;
  } cases[] = {
      {R"("pageSize":2,"after":"p/r1"})", refused("after is not an object")},
      {R"("pageSize":2,"after":{"partition":"p"}})", refused("missing member after.rowKey")},
      {R"("pageSize":2,"after":{"partition":"p","rowKey":1}})",
       refused("after.rowKey is not a string")},
      {R"("pageSize":2,"after":{"partition":"\udc00","rowKey":"r"}})",
       refused("after.partition is not valid UTF-8")},
      {"\"pageSize\":2,\"after\":{\"partition\":\"p\",\"rowKey\":\"r\xff\"}}",
       refused("after.rowKey is not valid UTF-8")},
      {R"("pageSize":2,"after":{"partition":"p","rowKey":")" + std::string(1025, 'k') + R"("}})",
       refused("after.rowKey is 1025 bytes long; a key has at most 1024")},
      {R"("partition":"q","pageSize":2,"after":{"partition":"p","rowKey":"r1"}})",
       refused(R"(after.partition \"p\" is not the scanned partition \"q\")")},
      {R"("page":1,"pageSize":2,"after":{"partition":"p","rowKey":"r1"}})",
       refused("a scan that continues after a key takes no page number (page must be 0)")},
      {R"("pageSize":2})", refused("missing member page")},
  };
  for (const auto& c : cases) EXPECT_EQ(send("POST", path, filters + c.rest), c.answer) << c.rest;
}

TEST_F(ToolExtensionsTest, AScanThatFollowsItsContinuationsSeesEveryRowThatStaysOnce) {
  // Between pages, rows are added and removed ahead of the scan and behind
  // it: the rows present for the whole scan come once each, in order, and
  // the rows added ahead come too.
  const std::string table = "/thirdtable/table/tools-a/moving";
  const auto put = [&](const std::string& partition, const std::string& rowKey) {
    putEmptyRow(table, partition, rowKey);
  };
  const auto remove = [&](const std::string& partition, const std::string& rowKey) {
    ASSERT_EQ(send("DELETE", table + "/row",
                   R"({"owner":"alice","partition":")" + partition + R"(","rowKeys":[")" +
                       rowKey + R"("]})"),
              R"({"code":10000,"data":null})");
  };
  ASSERT_EQ(send("POST", table + "?owner=alice"), R"({"code":10000,"data":null})");
  for (const char* key : {"a1", "a2", "a3", "b1", "b2", "c1", "c2", "c3"}) put({key[0]}, {key[1]});
  std::string seen, after;
  for (int page = 0; page < 20; ++page) {
    const std::string answer =
        send("POST", "/thirdtable/tools/table/tools-a/moving/scan", scanBody(after, 0, 2));
    const std::string keys = keysOf(answer);
    const std::size_t more = keys.find(" +more");
    seen += (seen.empty() ? "" : " ") + keys.substr(0, more);
    if (more == std::string::npos) break;
    const std::string next = keys.substr(keys.find("next=") + 5);
    after = R"("after":{"partition":")" + next.substr(0, next.find('/')) + R"(","rowKey":")" +
            next.substr(next.find('/') + 1) + R"("},)";
    if (page == 0) {
      put("a", "0");     // behind
      remove("b", "1");  // ahead
      put("b", "0");     // ahead
    }
    if (page == 1) {
      remove("a", "1");  // behind
      put("c", "4");     // ahead, at the end
    }
  }
  EXPECT_EQ(seen, "a/1 a/2 a/3 b/0 b/2 c/1 c/2 c/3 c/4");
}
}  // namespace
}  // namespace testing
}  // namespace vela
