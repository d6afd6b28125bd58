// Page loops that start where the page before ended give exactly the pages
// of counting from the start, also when the table changes between pages,
// through this service or another one on the same store; and answers whose
// rows would pass the answer limit are refused before they are built.
#include <gtest/gtest.h>

#include "ServiceHarness.h"
#include "TestStore.h"
#include "WireCodes.h"
#include "protocol/Limits.h"

namespace vela {
namespace server {
namespace {

using namespace vela::testing::wire;

using testing::fieldJson;
using testing::Reply;
using testing::rowJson;
using testing::ServiceHarness;

// Must name the same field and type number as rowsOf writes; of its rows, every second one passes.
const char kEvenFilter[] =
    R"({"condition":"MUST_PASS_ONE","fieldFilters":[)"
    R"({"compareOp":"EQUAL","field":{"name":"even","type":3,"value":"true"}}]})";

// The filter is pasted in as raw JSON, so it must be one complete object, not a quoted string.
std::string scanBody(int page, int pageSize, const std::string& filter) {
  return R"({"owner":"app1","partition":"p","page":)" + std::to_string(page) +
         R"(,"pageSize":)" + std::to_string(pageSize) + R"(,"filterConditionList":)" + filter +
         "}";
}

// Calls the given service directly and not through the harness, so a test decides which instance
// sees which pages. A body that is not JSON sets error and does not throw.
Reply scanPage(TableService& service, int page, int pageSize, const std::string& filter) {
  const Answer answer =
      service.answer("POST", "/thirdtable/table/ns/t/data", scanBody(page, pageSize, filter));
  std::error_code error;
  return Reply{answer.status, answer.body, web::json::value::parse(answer.body, error)};
}

// Covers from up to but not including to. Adding 100000 keeps the keys equally long, so text order
// is number order: rowsOf(0, 2) gives k100000 with even true and k100001 with even false.
std::string rowsOf(int from, int to) {
  std::string rows = "[";
  for (int i = from; i < to; ++i) {
    rows += (i > from ? "," : "");
    rows += rowJson("p", "k" + std::to_string(100000 + i),
                    "[" + fieldJson("even", 3, i % 2 == 0 ? "true" : "false") + "]");
  }
  return rows + "]";
}

class PageLoopTest : public ::testing::Test {
 protected:
  // Of the 500 rows 250 are even. A failed ASSERT here also keeps the test body from running.
  void SetUp() override {
    harness_.makeNamespaceAndTable();
    ASSERT_EQ(harness_.addRows(rowsOf(0, 500)).code(), kOk);
  }

  // The page as a service that remembers nothing counts it.
  std::string counted(int page, int pageSize, const std::string& filter) {
    TableService fresh(harness_.storage());
    return scanPage(fresh, page, pageSize, filter).body;
  }

  ServiceHarness harness_{::vela::testing::storeFor(":memory:")};
};

TEST_F(PageLoopTest, APageLoopGetsThePagesOfCountingFromTheStart) {
  const struct {
    const char* name;
    std::string filter;
    // Neither size divides its row count, so each loop ends on a partial page: 250 = 35 * 7 + 5
    // and 500 = 16 * 30 + 20.
    int pageSize;
  } cases[] = {
      {"filtered", kEvenFilter, 7},
      {"unfiltered", R"({"condition":"MUST_PASS_ALL","fieldFilters":[]})", 30},
  };
  for (const auto& c : cases) {
    // One instance serves the whole loop, so it can go on from where its page before ended; each
    // case starts with a new one.
    TableService looping(harness_.storage());
    for (int page = 0;; ++page) {
      const Reply reply = scanPage(looping, page, c.pageSize, c.filter);
      ASSERT_EQ(reply.code(), kOk) << c.name << reply.body;
      // Comparing whole bodies covers the rows, their order and hasMore, so a wrong hasMore fails
      // here before it can end the loop early or keep it going.
      ASSERT_EQ(reply.body, counted(page, c.pageSize, c.filter)) << c.name << " page " << page;
      if (!reply.data().at("hasMore").as_bool()) break;
    }
  }
}

TEST_F(PageLoopTest, AWriteBetweenPagesFromAnyServiceMakesTheNextPageCountAgain) {
  TableService looping(harness_.storage());
  TableService otherInstance(harness_.storage());
  const struct {
    const char* what;
    std::string method, target, body;
  } writes[] = {
      // A row before the position shifts every later page by one.
      {"add before", "POST", "/thirdtable/table/ns/t/row/batch",
       R"({"owner":"app1","rows":[)" +
           rowJson("p", "k099999", "[" + fieldJson("even", 3, "true") + "]", "", true) + "]}"},
      {"delete before", "DELETE", "/thirdtable/table/ns/t/row",
       R"({"owner":"app1","partition":"p","rowKeys":["k100002","k100004"]})"},
      {"update to pass", "PUT", "/thirdtable/table/ns/t/data/batch?owner=app1",
       R"({"owner":"app1","condition":[)" +
           rowJson("p", "k100001", "[" + fieldJson("even", 3, "true") + "]", "", true) + "]}"},
  };
  // Runs on across all the writes: looping is asked for pages 0 to 8 once each, in order. About
  // 250 rows pass, so even page 8 is full.
  int page = 0;
  for (const auto& write : writes) {
    ASSERT_EQ(scanPage(looping, page, 10, kEvenFilter).code(), kOk);
    ++page;
    // The first write of each pair through this service, the second through another.
    for (TableService* writer : {&looping, &otherInstance}) {
      // Both writers send the same body, so it must also be accepted when its effect is already in
      // place.
      const Answer answer = writer->answer(write.method, write.target, write.body);
      ASSERT_NE(answer.body.find("\"code\":10000"), std::string::npos) << write.what << answer.body;
      // Page 0 ends at k100018. Once k099999 is added, counting puts k100018 first on page 1,
      // while going on from the old end would start at k100020.
      EXPECT_EQ(scanPage(looping, page, 10, kEvenFilter).body, counted(page, 10, kEvenFilter))
          << write.what;
      ++page;
    }
  }
}

TEST(AnswerLimitTest, AnswersWhoseRowsWouldPassTheLimitAreRefusedBeforeTheyAreBuilt) {
  ServiceHarness harness(::vela::testing::storeFor(":memory:"));
  harness.makeNamespaceAndTable();
  // 64 of these values are 67108864 bytes, the limit named in the message below, so 63 rows fit
  // and 64 with their keys do not.
  const std::string mebibyte(1 << 20, 'x');
  // Seven 1 MiB rows: 7 MiB per batch stays under the body limit.
  std::string rows = "[";
  for (int i = 0; i < 7; ++i)
    rows += (i ? "," : "") + rowJson("p", "r" + std::to_string(i),
                                     "[" + fieldJson("blob", 0, mebibyte) + "]");
  ASSERT_EQ(harness.addRows(rows + "]").code(), kOk);

  const auto sameKey = [](int times) {
    std::string keys = "[";
    for (int i = 0; i < times; ++i) keys += i ? R"(,"r0")" : R"("r0")";
    return keys + "]";
  };
  const auto getRow = [&](const std::string& keys) {
    return harness.call("POST", "/thirdtable/table/ns/t/rowkeys",
                        R"({"owner":"app1","partition":"p","rowKeys":)" + keys + "}");
  };
  const Reply within = getRow(sameKey(63));
  ASSERT_EQ(within.code(), kOk);
  EXPECT_EQ(within.data().at("rows").size(), 63u) << "one row per requested key, duplicates too";
  // The 100 bytes leave room for the text around the rows.
  EXPECT_LE(within.body.size(), limits::kAnswerBytes + 100);
  // Only seven rows are stored, so the refusal must come from counting a repeated key each time it
  // is asked for.
  const Reply beyond = getRow(sameKey(70));
  EXPECT_EQ(beyond.code(), kTooLarge);
  EXPECT_EQ(beyond.json.at("message").as_string(),
            "the answer would hold more than 67108864 bytes of rows; ask for fewer rows at once");

  // 70 distinct 1 MiB rows in one partition: a page of 64 is refused, 60 is not.
  for (int batch = 1; batch < 10; ++batch) {
    std::string more = "[";
    for (int i = 0; i < 7; ++i)
      more += (i ? "," : "") + rowJson("p", "r" + std::to_string(batch * 7 + i),
                                       "[" + fieldJson("blob", 0, mebibyte) + "]");
    ASSERT_EQ(harness.addRows(more + "]").code(), kOk);
  }
  const std::string all = R"({"condition":"MUST_PASS_ALL","fieldFilters":[]})";
  const auto scan = [&](int pageSize) {
    return harness.call("POST", "/thirdtable/table/ns/t/data", scanBody(0, pageSize, all));
  };
  EXPECT_EQ(scan(60).code(), kOk);
  EXPECT_EQ(scan(64).code(), kTooLarge);
}

}  // namespace
}  // namespace server
}  // namespace vela
