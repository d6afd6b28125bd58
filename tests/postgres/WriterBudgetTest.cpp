// The writers an instance lets write at once: an even share of the shared
// budget for the instances counted (at least one each), or the fixed count.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "storage/postgres/WriterBudget.h"

namespace vela {
namespace server {
namespace pg {
namespace {

TEST(WriterBudgetTest, InstancesShareTheBudget) {
  WriterBudget shared(0);
  EXPECT_EQ(shared.threads(), WriterBudget::kSharedBudget);
  EXPECT_TRUE(shared.recountDue());
  EXPECT_FALSE(shared.recountDue()) << "counted again only after a while";
  const struct {
    std::size_t instances, share;
  } cases[] = {{1, 8}, {2, 4}, {3, 2}, {4, 2}, {8, 1}, {20, 1}, {0, 8}};
  for (const auto& c : cases) {
    shared.instancesNow(c.instances);
    EXPECT_EQ(shared.share(), c.share) << c.instances << " instances";
  }
  WriterBudget fixed(3);
  EXPECT_EQ(fixed.threads(), 3u);
  EXPECT_FALSE(fixed.recountDue());
  EXPECT_EQ(fixed.share(), 3u);
}

TEST(WriterBudgetTest, AWriterBeyondTheShareWaitsForATurn) {
  WriterBudget budget(0);
  budget.instancesNow(4);  // a share of 2
  ASSERT_TRUE(budget.enter());
  ASSERT_TRUE(budget.enter());
  std::atomic<bool> third{false};
  std::thread waiting([&] { third = budget.enter(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(third) << "a third writer went in";
  budget.leave();
  waiting.join();
  EXPECT_TRUE(third);
  // Stopping lets every waiter out, refused.
  std::atomic<int> refused{0};
  std::thread late([&] { refused += budget.enter() ? 0 : 1; });
  budget.stop();
  late.join();
  EXPECT_EQ(refused, 1);
}

}  // namespace
}  // namespace pg
}  // namespace server
}  // namespace vela
