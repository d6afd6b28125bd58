// One client used from many threads at once, beside a second client of
// another owner: every call answered, every request with its own owner.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ClientFixture.h"

namespace vela {
namespace testing {
namespace {

using ClientThreadsTest = ClientFixture;

TEST_F(ClientThreadsTest, ManyThreadsShareOneClient) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 25;
  service_.setDefaultAnswer(ScriptedAnswer::json(pageAnswer({"a"}, false)));
  const Client other(optionsFor("other"));
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Client& client = t % 4 == 3 ? other : client_;
      for (int i = 0; i < kCalls; ++i) {
        const Result<RowPage> page = client.scanPage("s", "t", Scan{"p"});
        if (page && page->rows.size() == 1) ++succeeded;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(succeeded.load(), kThreads * kCalls);

  int others = 0;
  for (const RecordedRequest& request : service_.requests())
    others += request.body.find(R"("owner":"other")") != std::string::npos;
  EXPECT_EQ(others, 2 * kCalls);
}

}  // namespace
}  // namespace testing
}  // namespace vela
