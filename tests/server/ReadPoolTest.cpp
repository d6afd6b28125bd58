// The read pool's threads and their number: reads run at the lower priority
// on every one of the pool's threads and on no other thread, a pool asked
// for none leaves its threads as they were, the pool ends only once
// what was posted has run, and the default sizes count the processors the
// process may run on, not all the machine has.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/ServiceRuntime.h"
#include "http/ReadPool.h"

namespace vela {
namespace server {
namespace testing {
namespace {

using namespace std::chrono_literals;

// The nice value of each thread that ran one of kThreads reads, each of
// which waits for all the others, so that they run on kThreads threads.
std::vector<int> niceOfEveryThread(std::size_t threads, int readNice) {
  std::mutex mutex;
  std::condition_variable arrivedAll;
  std::set<std::thread::id> ran;
  std::vector<int> nice;
  {
    ReadPool pool(threads, readNice);
    EXPECT_EQ(pool.size(), threads);
    for (std::size_t i = 0; i < threads; ++i) {
      pool.post([&] {
        std::unique_lock<std::mutex> lock(mutex);
        ran.insert(std::this_thread::get_id());
        nice.push_back(getpriority(PRIO_PROCESS, 0));
        arrivedAll.notify_all();
        arrivedAll.wait_for(lock, 10s, [&] { return nice.size() == threads; });
      });
    }
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(arrivedAll.wait_for(lock, 10s, [&] { return nice.size() == threads; }));
  }
  EXPECT_EQ(ran.size(), threads);
  return nice;
}

TEST(ReadPoolTest, EveryThreadRunsReadsAtTheLowerPriorityAndNoOtherDoes) {
  const int own = getpriority(PRIO_PROCESS, 0);
  const struct {
    int readNice;
    int expected;
  } cases[] = {
      {ReadPool::kDefaultNice, std::min(own + ReadPool::kDefaultNice, 19)},
      {0, own},    // left as the service's other threads
      {40, 19},    // capped where the scheduler stops
  };
  for (const auto& c : cases) {
    for (const int nice : niceOfEveryThread(4, c.readNice)) EXPECT_EQ(nice, c.expected) << c.readNice;
  }
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), own) << "the thread that made the pools";
}

TEST(ReadPoolTest, EndsOnlyOnceEveryPostedReadHasRun) {
  std::atomic<int> ran{0};
  {
    ReadPool pool(2);
    for (int i = 0; i < 200; ++i) pool.post([&] { ran.fetch_add(1); });
  }
  EXPECT_EQ(ran.load(), 200);
}

TEST(ReadPoolTest, DefaultSizesCountTheProcessorsTheProcessMayRunOn) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  // The calling thread's own mask, as a process held by taskset has.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned processors = processorsAvailable();
  const unsigned io = defaultIoThreads();
  const unsigned reads = defaultReadThreads();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(processors, 1u);
  EXPECT_EQ(io, 1u);
  EXPECT_EQ(reads, 1u);
  EXPECT_EQ(processorsAvailable(), static_cast<unsigned>(CPU_COUNT(&before)));
}

}  // namespace
}  // namespace testing
}  // namespace server
}  // namespace vela
