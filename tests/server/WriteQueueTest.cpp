// How the writer's queue forms groups: as many waiting units as it may take,
// but no more of their request bytes than its bound, so that one commit (its
// WAL pages, the wait of its first unit) stays bounded however many clients
// write at once; a unit larger than the bound still goes, alone.
#include <gtest/gtest.h>

#include <vector>

#include "storage/WriteQueue.h"

namespace vela {
namespace server {
namespace {

struct Case {
  const char* name;
  std::vector<std::size_t> units;  // the bytes of each unit, in queue order
  std::size_t most;
  std::size_t mostBytes;
  std::vector<std::size_t> groups;  // the units of each group taken, in order
};

TEST(WriteQueueTest, AGroupTakesWaitingUnitsUpToItsCountAndBytes) {
  const std::vector<Case> cases = {
      {"bytes bound the group", {1, 1, 1, 1}, 256, 3, {3, 1}},
      {"a unit over the bound goes alone", {5, 1, 6}, 256, 3, {1, 1, 1}},
      {"the unit that would pass the bound waits", {2, 2, 2}, 256, 4, {2, 1}},
      {"exactly the bound", {2, 2, 2, 2}, 256, 4, {2, 2}},
      {"the count bounds too", {0, 0, 0, 0, 0}, 2, 100, {2, 2, 1}},
      {"small units count nothing", {0, 0, 0}, 256, 0, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreCounters counters;
    WriteQueue queue(counters);
    for (std::size_t bytes : c.units) queue.push({[](WriteTransaction&) {}, [](std::exception_ptr) {}, bytes});
    queue.stop();  // take() answers false once all is taken, never waits
    std::vector<std::size_t> groups;
    std::vector<WriteQueue::Unit> group;
    while (queue.take(group, c.most, c.mostBytes)) {
      groups.push_back(group.size());
      group.clear();
    }
    EXPECT_EQ(groups, c.groups);
    EXPECT_EQ(counters.queuedUnits.load(), 0);
  }
}

}  // namespace
}  // namespace server
}  // namespace vela
