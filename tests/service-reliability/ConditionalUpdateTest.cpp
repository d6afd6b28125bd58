// Many threads race conditional updates on a few hot rows, each sending the
// entity tag it last read. Every success is one increment of the row's
// counter, every loser is told "entity tag mismatch" (counted by the server,
// since the library only says false), nothing reaches a client as a store
// failure, and no thread ever sees another thread's last error.
//
// VELA_UPDATES_PER_THREAD sets the rounds per thread (default 500; fewer in
// a sanitized build).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "AdminClient.h"
#include "LibraryUnderTest.h"
#include "Record.h"
#include "ServerProcess.h"
#include "TemporaryDirectory.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

namespace store = HttpClient::TableStore;

constexpr int kThreads = 16;
constexpr int kHotRows = 10;
// Every this many rounds a thread also makes a call end in an exception of
// its own wording, to see that exact text (and no other) in its last error.
constexpr int kOwnErrorEvery = 25;

int updatesPerThread() {
  const char* text = std::getenv("VELA_UPDATES_PER_THREAD");
  return text ? std::max(1, std::atoi(text)) : (VELA_SANITIZED_BUILD ? 200 : 500);
}

std::u16string hotKey(int row) { return u"hot-" + utf16(std::to_string(row)); }

// What one thread saw.
struct ThreadLog {
  std::array<int64_t, kHotRows> successes{};
  int64_t mismatches = 0;  // updates that returned false
  int64_t reads = 0;
  std::vector<std::string> problems;  // anything that must not happen
};

void race(int thread, int rounds, ThreadLog& log) {
  const auto problem = [&](const std::string& what) {
    if (log.problems.size() < 20) log.problems.push_back(what);
  };
  const auto expectClearedError = [&](const char* after) {
    const LastError error = LibraryUnderTest::lastError();
    if (error.type != ErrorTypeNone || !error.message.empty())
      problem(std::string("last error after ") + after + ": " + utf8(error.message));
  };
  for (int round = 0; round < rounds; ++round) {
    const int row = (thread * 7 + round) % kHotRows;
    const auto read = store::getRow(u"race", u"t", u"p", hotKey(row), Record::factory());
    ++log.reads;
    expectClearedError("a read");
    if (!read) {
      problem("row " + std::to_string(row) + " could not be read");
      continue;
    }
    const int64_t count = std::stoll(utf8(asRecord(read).received.at(u"count").text));
    Record update(u"p", hotKey(row), read->getETag());
    update.with(u"count", Long, utf16(std::to_string(count + 1)));
    if (store::updateRows(u"race", u"t", {&update})) {
      ++log.successes[row];
    } else {
      ++log.mismatches;
    }
    expectClearedError("an update");

    if (round % kOwnErrorEvery == 0) {
      const std::string mine =
          "thread " + std::to_string(thread) + " round " + std::to_string(round);
      const auto none =
          store::getRow(u"race", u"t", u"p", hotKey(row),
                        [&]() -> std::shared_ptr<ITableRow> { throw std::runtime_error(mine); });
      ++log.reads;
      const LastError error = LibraryUnderTest::lastError();
      if (none || error.type != ErrorTypeStandardException || utf8(error.message) != mine)
        problem("own error \"" + mine + "\" read back as \"" + utf8(error.message) + "\"");
    }
  }
}

TEST(ConditionalUpdateTest, EverySuccessCountsOnceAndEveryLoserHearsEntityTagMismatch) {
  LibraryUnderTest library;
  vela::testing::TemporaryDirectory directory;
  ServerProcess::Options options;
  options.database = directory.file("race.db");
  options.extraArguments = {"--enable-fault-injection", "--threads", "4"};
  ServerProcess server(options);
  library.useServer(server.url());
  AdminClient admin(server.port());

  ASSERT_TRUE(store::createNamespace(u"race"));
  ASSERT_TRUE(store::createTable(u"race", u"t"));
  for (int row = 0; row < kHotRows; ++row) {
    Record hot(u"p", hotKey(row));
    hot.with(u"count", Long, u"0");
    ASSERT_TRUE(store::addRows(u"race", u"t", {&hot}));
  }
  const AnswerCounts before = admin.counts();

  const int rounds = updatesPerThread();
  std::vector<ThreadLog> logs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(race, t, rounds, std::ref(logs[t]));
  for (std::thread& thread : threads) thread.join();
  const AnswerCounts during = admin.counts().since(before);

  std::array<int64_t, kHotRows> successes{};
  int64_t mismatches = 0;
  int64_t reads = 0;
  for (const ThreadLog& log : logs) {
    for (int row = 0; row < kHotRows; ++row) successes[row] += log.successes[row];
    mismatches += log.mismatches;
    reads += log.reads;
    for (const std::string& problem : log.problems) ADD_FAILURE() << problem;
  }
  int64_t totalSuccesses = 0;
  for (int row = 0; row < kHotRows; ++row) {
    const auto stored = store::getRow(u"race", u"t", u"p", hotKey(row), Record::factory());
    ASSERT_TRUE(stored);
    EXPECT_EQ(asRecord(stored).received.at(u"count").text, utf16(std::to_string(successes[row])))
        << "row " << row << ": one increment per confirmed update";
    totalSuccesses += successes[row];
  }

  std::cout << "[ race     ] " << kThreads << " threads x " << rounds
            << " updates: " << totalSuccesses << " succeeded, " << mismatches
            << " lost the race; server: " << during.describe() << std::endl;
  EXPECT_EQ(totalSuccesses + mismatches, int64_t{kThreads} * rounds);
  EXPECT_EQ(during.of("PUT", 10000), totalSuccesses);
  EXPECT_EQ(during.of("PUT", 10009), mismatches) << "every false update was a tag mismatch";
  EXPECT_EQ(during.ofMethod("PUT"), totalSuccesses + mismatches) << "and nothing else";
  EXPECT_EQ(during.of("POST", 10000), reads) << "every read was answered";
  EXPECT_EQ(during.withStatusFrom(500), 0);
  EXPECT_EQ(during.withCode(10012), 0);
  EXPECT_GT(mismatches, 0) << "the threads never collided: the race was not run";
}

}  // namespace
}  // namespace testing
}  // namespace vela
