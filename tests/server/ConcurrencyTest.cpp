// Many clients at once on a file database (one writer, pooled readers):
// every confirmed write is there afterwards, with its own entity tag.
#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "RawHttpClient.h"
#include "ServiceHarness.h"
#include "TemporaryDirectory.h"
#include "app/ServiceRuntime.h"

namespace vela {
namespace server {
namespace testing {
namespace {

using namespace vela::testing;  // the kit's raw client

// Several client threads share one running service, each over its own connection and in its own
// partition. The main thread creates the namespace and table before starting them, because their
// rows go into that table. Each thread alternates a row write with a scan of its partition and
// counts the writes that were answered with success. After joining the threads, the main thread
// scans each partition again and checks the counts, the rows and their entity tags.
constexpr int kClients = 6;
// Must stay at or below the pageSize of 1000 in scanBody, since the final check reads only page 0
// of each partition.
constexpr int kWritesPerClient = 20;

// The partition is pasted in unescaped, so it must hold no quote or backslash. The empty filter
// list lets every row through.
std::string scanBody(const std::string& partition) {
  return R"({"owner":"app1","page":0,"pageSize":1000,"partition":")" + partition +
         R"(","filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]}})";
}

TEST(ConcurrencyTest, ParallelWritersAndReadersLoseNothing) {
  vela::testing::TemporaryDirectory directory;
  RuntimeOptions options;
  options.databasePath = directory.file("concurrent.db");
  // Port 0 lets the system pick a free port; the clients ask runtime.port() for it after start().
  options.listen = {"127.0.0.1", 0};
  options.threads = 4;
  ServiceRuntime runtime(options);
  runtime.start();
  {
    RawHttpClient setup(runtime.port());
    ASSERT_EQ(setup.send("POST", "/thirdtable/namespace/ns?owner=app1").result(),
              boost::beast::http::status::ok);
    ASSERT_EQ(setup.send("POST", "/thirdtable/table/ns/t?owner=app1").body(),
              R"({"code":10000,"data":null})");
  }

  std::vector<std::thread> clients;
  // Sized before the threads start and never resized, so each thread can increment its own element
  // without a lock.
  std::vector<int> confirmed(kClients, 0);
  for (int c = 0; c < kClients; ++c) {
    // c is captured by value because the loop goes on changing it; what is captured by reference
    // outlives the threads, which are joined below.
    clients.emplace_back([&, c] {
      RawHttpClient client(runtime.port());
      const std::string partition = "p" + std::to_string(c);
      for (int i = 0; i < kWritesPerClient; ++i) {
        const std::string row = rowJson(partition, "r" + std::to_string(i),
                                        "[" + fieldJson("i", 1, std::to_string(i)) + "]");
        const RawResponse added = client.send("POST", "/thirdtable/table/ns/t/row/batch",
                                           R"({"owner":"app1","rows":[)" + row + "]}");
        if (added.body() == R"({"code":10000,"data":null})") ++confirmed[c];
        client.send("POST", "/thirdtable/table/ns/t/data", scanBody(partition));
      }
    });
  }
  for (std::thread& client : clients) client.join();

  RawHttpClient check(runtime.port());
  std::set<std::string> tags;
  for (int c = 0; c < kClients; ++c) {
    EXPECT_EQ(confirmed[c], kWritesPerClient);
    const RawResponse scanned =
        check.send("POST", "/thirdtable/table/ns/t/data", scanBody("p" + std::to_string(c)));
    const web::json::value rows = web::json::value::parse(scanned.body()).at("data").at("rows");
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kWritesPerClient));
    // The set drops duplicates, so two rows sharing a tag anywhere in the table would leave fewer
    // than 6 * 20 = 120 entries.
    for (const auto& row : rows.as_array()) tags.insert(row.at("etag").as_string());
  }
  EXPECT_EQ(tags.size(), static_cast<std::size_t>(kClients * kWritesPerClient));
  runtime.stop();
  runtime.wait();
}

}  // namespace
}  // namespace testing
}  // namespace server
}  // namespace vela
