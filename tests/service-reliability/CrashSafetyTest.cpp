// kill -9 at random moments while 100-row batches stream in: the file stays
// sound, every batch is wholly there or wholly absent, and every batch the
// service confirmed is there, also after the server starts again on it.
// With 3 writers most groups the writer commits hold one batch; with 16 they
// hold many, so a kill also lands between the savepoints of a group.
//
// VELA_CRASH_TRIALS sets the number of kills of the 3-writer case (default
// 200; fewer in a sanitized build; the 16-writer case runs a third of them),
// VELA_CRASH_SEED repeats a run's kill moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "LibraryUnderTest.h"
#include "Record.h"
#include "ServerProcess.h"
#include "StoreFile.h"
#include "TestStore.h"
#include "TemporaryDirectory.h"
#include "vela/TableStore.h"

namespace vela {
namespace testing {
namespace {

namespace store = HttpClient::TableStore;
using namespace std::chrono_literals;

constexpr int kRowsPerBatch = 100;
// A new file now and then keeps the integrity check of each trial short.
constexpr int kTrialsPerFile = 25;
// Kills fall anywhere in the first this many milliseconds of writing (a
// sanitized client and server take longer per batch).
constexpr int kKillWindowMs = VELA_SANITIZED_BUILD ? 150 : 60;
// No writer sends more than this many batches in one trial, whatever happens.
constexpr int kMaxBatchesPerWriter = 500;

int envOr(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : fallback;
}

struct Batch {
  int id;
  bool confirmed;
};

std::u16string partitionOf(int batch) { return u"b" + utf16(std::to_string(batch)); }

std::u16string rowKey(int row) {
  std::string key = std::to_string(row);
  return utf16("r" + std::string(3 - key.size(), '0') + key);
}

bool sendBatch(int id) {
  std::vector<std::unique_ptr<Record>> rows;
  std::vector<ITableRow*> pointers;
  for (int r = 0; r < kRowsPerBatch; ++r) {
    rows.push_back(std::make_unique<Record>(partitionOf(id), rowKey(r)));
    rows.back()->with(u"batch", Long, utf16(std::to_string(id)));
    pointers.push_back(rows.back().get());
  }
  return store::addRows(u"crash", u"t", pointers);
}

struct Tally {
  int trials = 0;
  int sent = 0;
  int confirmed = 0;
  int unconfirmedPresent = 0;
  int unconfirmedAbsent = 0;
  int partial = 0;
  int lost = 0;
};

void killWhileWriting(int writerCount, int trials) {
  const char* seedText = std::getenv("VELA_CRASH_SEED");
  const auto seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10))
                             : static_cast<uint32_t>(std::random_device()());
  std::cout << "[ crash    ] " << trials << " trials, " << writerCount
            << " writers, VELA_CRASH_SEED=" << seed << std::endl;
  std::mt19937 random(seed);
  // A batch on RADOS is several round trips to the OSDs, and writers on one
  // table take turns at its table object: the window is wider there, and
  // wider for more writers, whose first batches all wait for the same turns.
  const int windowMs =
      ::vela::testing::onRados() ? 8 * kKillWindowMs * std::max(1, writerCount / 4) : kKillWindowMs;
  std::uniform_int_distribution<int> killAfterUs(0, windowMs * 1000);

  // A killed server's unfinished commit holds its locks until its lease
  // ends, and the next trial's first read waits for that: a short lease keeps
  // a trial from waiting out the default 30 s.
  if (::vela::testing::onRados()) setenv("VELA_RADOS_INTENT_LEASE", "5", 1);

  LibraryUnderTest library;
  TemporaryDirectory directory;
  std::atomic<int> nextBatch{0};
  Tally tally;
  int lastConfirmed = -1;

  for (int trial = 0; trial < trials && !::testing::Test::HasFatalFailure(); ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial) + ", seed " + std::to_string(seed));
    ServerProcess::Options options;
    options.database = directory.file("store-" + std::to_string(trial / kTrialsPerFile) + ".db");
    ServerProcess server(options);
    library.useServer(server.url());
    if (trial % kTrialsPerFile == 0) {
      ASSERT_TRUE(store::createNamespace(u"crash"));
      ASSERT_TRUE(store::createTable(u"crash", u"t"));
      lastConfirmed = -1;
    } else if (lastConfirmed >= 0) {
      ASSERT_TRUE(
          store::getRow(u"crash", u"t", partitionOf(lastConfirmed), rowKey(99), Record::factory()))
          << "the restarted server serves batch " << lastConfirmed;
    }

    std::vector<std::vector<Batch>> sent(writerCount);
    std::vector<std::thread> writers;
    for (int w = 0; w < writerCount; ++w) {
      writers.emplace_back([&, w] {
        // Once the server is gone every call fails; the first failure ends the writer.
        for (int n = 0; n < kMaxBatchesPerWriter; ++n) {
          const int id = nextBatch++;
          const bool confirmed = sendBatch(id);
          sent[w].push_back({id, confirmed});
          if (!confirmed) return;
        }
      });
    }
    // The moment of the kill is what the trial varies, not a wait for an event.
    std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs(random)));
    server.kill();
    for (std::thread& writer : writers) writer.join();

    std::map<std::string, int64_t> rows;
    {
      StoreFile file(options.database);
      ASSERT_EQ(file.integrityCheck(), "ok");
      rows = file.rowsPerPartition("crash", "t");
    }
    std::size_t sentThisTrial = 0;
    for (const std::vector<Batch>& batches : sent) {
      for (const Batch& batch : batches) {
        ++sentThisTrial;
        ++tally.sent;
        const auto found = rows.find(utf8(partitionOf(batch.id)));
        const int64_t count = found == rows.end() ? 0 : found->second;
        if (count != 0 && count != kRowsPerBatch) {
          ++tally.partial;
          ADD_FAILURE() << "batch " << batch.id << " holds " << count << " rows";
        }
        if (batch.confirmed) {
          ++tally.confirmed;
          if (count != kRowsPerBatch) {
            ++tally.lost;
            ADD_FAILURE() << "confirmed batch " << batch.id << " holds " << count << " rows";
          }
          lastConfirmed = std::max(lastConfirmed, batch.id);
        } else {
          ++(count == 0 ? tally.unconfirmedAbsent : tally.unconfirmedPresent);
        }
      }
    }
    ++tally.trials;
  }
  std::cout << "[ crash    ] " << tally.trials << " kills, " << tally.sent << " batches sent, "
            << tally.confirmed << " confirmed, unconfirmed " << tally.unconfirmedPresent
            << " present / " << tally.unconfirmedAbsent << " absent, " << tally.partial
            << " partial, " << tally.lost << " lost" << std::endl;
  EXPECT_EQ(tally.partial, 0);
  EXPECT_EQ(tally.lost, 0);
  EXPECT_GT(tally.confirmed, 0) << "the kills came too early to test anything";
}

// On RADOS every trial's server connects to the cluster first (about a second).
int trialsOf3Writers() {
  const int usual = ::vela::testing::onRados() ? 40 : VELA_SANITIZED_BUILD ? 100 : 200;
  return envOr("VELA_CRASH_TRIALS", usual);
}

TEST(CrashSafetyTest, BatchesAreAllOrNothingAndConfirmedOnesSurviveKill9) {
  killWhileWriting(3, trialsOf3Writers());
}

TEST(CrashSafetyTest, GroupsOfManyWritersAreAllOrNothingPerBatchUnderKill9) {
  killWhileWriting(16, std::max(1, trialsOf3Writers() / 3));
}

}  // namespace
}  // namespace testing
}  // namespace vela
