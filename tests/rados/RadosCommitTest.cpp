// The multi-object commit on a real cluster (the fixture "rados"):
// - an instance that exits as kill -9 would at every step of a unit's
//   commit and roll-forward (VELA_RADOS_EXIT_AT, in a child process) leaves
//   a batch across partitions that the next reader sees whole or not at all,
//   whole once the commit point was passed, and no lock behind;
// - readers of a table while batches across its partitions commit never see
//   half a batch: every read sees one generation in every partition, or is
//   refused as StoreUnavailable (told to read again);
// - row writes racing the drop and re-creation of their table from another
//   instance (row units do not lock the catalog objects they only read):
//   every write acknowledged with the new table is in it, none with the old
//   one is, and nothing else is.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "StorageWaiting.h"
#include "TestStore.h"
#include "domain/StoredFields.h"
#include "storage/Database.h"

namespace vela {
namespace server {
namespace {

const std::vector<std::string> kPartitions = {"p0", "p1", "p2", "p3", "p\xFF/odd"};
constexpr int kRowsPerPartition = 3;

// Every row of the batch's partitions gets generation.
Storage::WriteWork batch(int64_t generation) {
  return [generation](WriteTransaction& w) {
    const int64_t table = *w.tableId("ns", "t");
    for (const std::string& partition : kPartitions) {
      for (int row = 0; row < kRowsPerPartition; ++row) {
        const std::string key = "r" + std::to_string(row);
        w.put({table, partition, key}, w.newEntityTag(),
              encodeStoredFields({{"g", Value(generation)}}), std::nullopt);
      }
    }
  };
}

// The generations a read finds, and how many rows hold each.
std::map<std::string, int64_t> generations(Storage& storage) {
  std::map<std::string, int64_t> found;
  storage.read([&](ReadTransaction& r) {
    const int64_t table = *r.tableId("ns", "t");
    r.scan({table, nullptr, ScanFilter{}, {}, 1000}, [&](RowRecord&& row) {
      const auto start = row.fieldsJson.find("\"g\":");
      found[row.fieldsJson.substr(start)] += 1;
      return true;
    });
  });
  return found;
}

std::unique_ptr<Storage> open(const std::string& location) { return openStorage(location, 2); }

std::string freshStore() { return ::vela::testing::storeFor(":memory:"); }

void makeTable(Storage& storage) {
  testing::writeAndWait(storage, [](WriteTransaction& w) {
    w.insertNamespace("ns", "o");
    w.insertTable("ns", "t");
  });
}

TEST(RadosCommitTest, AnInstanceKilledAtAnyStepLeavesTheBatchWholeOrAbsent) {
  if (!::vela::testing::onRados()) GTEST_SKIP() << "a RADOS run";
  // A pending unit left by the kill is aborted by the next reader after this.
  setenv("VELA_RADOS_INTENT_LEASE", "1", 1);
  const struct {
    int step;
    bool applied;  // the commit point passed
  } steps[] = {{1, false}, {2, false}, {3, true}, {4, true}, {5, true}};
  for (const auto& step : steps) {
    SCOPED_TRACE("exit at step " + std::to_string(step.step));
    const std::string location = freshStore();
    {
      auto storage = open(location);
      makeTable(*storage);
      testing::writeAndWait(*storage, batch(1));
    }
    const pid_t child = fork();
    if (child == 0) {
      // A process of its own: only this thread, a cluster handle of its own.
      setenv("VELA_RADOS_EXIT_AT", std::to_string(step.step).c_str(), 1);
      auto storage = open(location);
      try {
        testing::writeAndWait(*storage, batch(2));
      } catch (...) {
        _exit(2);
      }
      _exit(0);  // the step was never reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 137) << "status " << status;

    auto storage = open(location);
    const int64_t rows = static_cast<int64_t>(kPartitions.size()) * kRowsPerPartition;
    const std::map<std::string, int64_t> expected = {
        {step.applied ? "\"g\":2}" : "\"g\":1}", rows}};
    EXPECT_EQ(generations(*storage), expected);
    // Nothing is left locked: a unit over every object commits, and its rows are read back.
    testing::writeAndWait(*storage, batch(3));
    EXPECT_EQ(generations(*storage), (std::map<std::string, int64_t>{{"\"g\":3}", rows}}));
  }
  unsetenv("VELA_RADOS_INTENT_LEASE");
}

TEST(RadosCommitTest, ConcurrentReadersNeverSeeHalfABatch) {
  if (!::vela::testing::onRados()) GTEST_SKIP() << "a RADOS run";
  const std::string location = freshStore();
  auto writer = open(location);
  makeTable(*writer);
  testing::writeAndWait(*writer, batch(0));
  std::atomic<bool> writing{true};
  std::atomic<int> whole{0}, refused{0}, mixed{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      auto reader = open(location);  // another instance
      while (writing) {
        try {
          const auto found = generations(*reader);
          (found.size() == 1 ? whole : mixed)++;
          if (found.size() != 1) ADD_FAILURE() << "a read saw " << found.size() << " generations";
        } catch (const StoreUnavailable&) {
          ++refused;
        }
      }
    });
  }
  std::vector<std::future<void>> done;
  for (int generation = 1; generation <= 60; ++generation) {
    auto finished = std::make_shared<std::promise<void>>();
    done.push_back(finished->get_future());
    writer->submit(batch(generation), [finished](std::exception_ptr error) {
      error ? finished->set_exception(error) : finished->set_value();
    });
    if (done.size() == 4) {
      for (auto& unit : done) unit.get();
      done.clear();
    }
  }
  for (auto& unit : done) unit.get();
  writing = false;
  for (std::thread& reader : readers) reader.join();
  std::cout << "[ readers  ] " << whole << " whole, " << refused << " refused, " << mixed << " mixed\n";
  EXPECT_EQ(mixed, 0);
  EXPECT_GT(whole, 0);
}

TEST(RadosCommitTest, RowWritesRacingADropOfTheirTableLandWholeInTheTableTheyNamed) {
  if (!::vela::testing::onRados()) GTEST_SKIP() << "a RADOS run";
  const std::string location = freshStore();
  auto writer = open(location);
  auto dropper = open(location);  // another instance
  makeTable(*writer);
  int64_t first = 0;
  writer->read([&](ReadTransaction& r) { first = *r.tableId("ns", "t"); });

  // Each unit writes row "r<i>" into whatever table "t" names when it runs
  // (its last run, the one committed, sets where).
  constexpr int kUnits = 120;
  std::vector<std::shared_ptr<std::atomic<int64_t>>> where;
  std::vector<std::future<void>> done;
  const auto submit = [&](int i) {
    auto table = std::make_shared<std::atomic<int64_t>>(0);
    where.push_back(table);
    auto finished = std::make_shared<std::promise<void>>();
    done.push_back(finished->get_future());
    writer->submit(
        [table, i](WriteTransaction& w) {
          const std::optional<int64_t> id = w.tableId("ns", "t");
          *table = id.value_or(0);
          if (!id) return;
          w.put({*id, "p" + std::to_string(i % 4), "r" + std::to_string(i)}, w.newEntityTag(),
                encodeStoredFields({{"i", Value(int64_t{i})}}), std::nullopt);
        },
        [finished](std::exception_ptr error) {
          error ? finished->set_exception(error) : finished->set_value();
        });
  };
  for (int i = 0; i < kUnits / 2; ++i) submit(i);
  testing::writeAndWait(*dropper, [first](WriteTransaction& w) {
    w.deleteTable(first);
    w.insertTable("ns", "t");
  });
  for (int i = kUnits / 2; i < kUnits; ++i) submit(i);

  std::set<std::string> expected;
  int64_t second = 0;
  dropper->read([&](ReadTransaction& r) { second = *r.tableId("ns", "t"); });
  ASSERT_NE(second, first);
  for (int i = 0; i < kUnits; ++i) {
    done[static_cast<std::size_t>(i)].get();  // every unit acknowledged
    const int64_t table = *where[static_cast<std::size_t>(i)];
    EXPECT_TRUE(table == first || table == second) << "unit " << i << " wrote table " << table;
    if (i >= kUnits / 2) {
      EXPECT_EQ(table, second) << "unit " << i << " came after the drop's answer";
    }
    if (table == second) expected.insert("r" + std::to_string(i));
  }
  // A third instance reads the new table: exactly the rows acknowledged in it.
  auto reader = open(location);
  std::set<std::string> found;
  int64_t counted = -1;
  reader->read([&](ReadTransaction& r) {
    r.scan({second, nullptr, ScanFilter{}, {}, 10 * kUnits}, [&](RowRecord&& row) {
      found.insert(row.rowKey);
      return true;
    });
    counted = r.countRows(second, nullptr, ScanFilter{}, 0).rows;
    EXPECT_EQ(r.tableId("ns", "t"), std::optional<int64_t>(second));
  });
  EXPECT_EQ(found, expected);
  EXPECT_EQ(counted, static_cast<int64_t>(expected.size()));
}

}  // namespace
}  // namespace server
}  // namespace vela
