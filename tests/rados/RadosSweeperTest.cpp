// The sweeper on a real cluster (the fixture "rados"), with no reader
// touching the rows:
// - an instance killed (as kill -9 leaves it: VELA_RADOS_EXIT_AT, in a child
//   process) at each step of a unit's commit leaves an intent, and maybe
//   locks, that the sweepers of two other instances alone finish: no intent, no
//   entry of the intent list and no lock left, the batch whole when the
//   commit point was passed and absent when not (also when it dies between
//   the intent list's entry and the intent: no intent that no entry names);
// - a dropped table's objects (partitions, also an emptied one, a split
//   one's ranges, and index shards) are removed, by other instances when the one that dropped it
//   stopped first, and no object of another table goes with them (table 1
//   beside tables 10 and 11, whose names begin alike); an instance killed
//   midway through the removal leaves the rest to another's sweeper.
#include <gtest/gtest.h>

#include <rados/librados.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "StorageWaiting.h"
#include "TestStore.h"
#include "domain/StoredFields.h"
#include "storage/Database.h"
#include "storage/rados/RadosCluster.h"
#include "storage/rados/RadosUri.h"

namespace vela {
namespace server {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kPartitions = {"p0", "p1", "p2", "p\xFF/odd"};

Storage::WriteWork batch(const std::string& table, int64_t generation) {
  return [table, generation](WriteTransaction& w) {
    const int64_t id = *w.tableId("ns", table);
    for (const std::string& partition : kPartitions) {
      for (int row = 0; row < 2; ++row) {
        w.put({id, partition, "r" + std::to_string(row)}, w.newEntityTag(),
              encodeStoredFields({{"g", Value(generation)}}), std::nullopt);
      }
    }
  };
}

// The store's objects, straight from the pool (no lock resolved, nothing
// rolled forward on the way).
class Pool {
 public:
  explicit Pool(const std::string& location) : cluster_(rados::parseRadosUri(location)) {}

  std::vector<std::string> objects() {
    std::vector<std::string> names;
    for (auto it = cluster_.pool().nobjects_begin(); it != cluster_.pool().nobjects_end(); ++it) {
      names.push_back(it->get_oid());
    }
    return names;
  }

  std::vector<std::string> entries(const std::string& object) {
    std::map<std::string, librados::bufferlist> values;
    bool more = false;
    cluster_.pool().omap_get_vals2(object, "", 1000, &values, &more);
    std::vector<std::string> keys;
    for (const auto& [key, value] : values) keys.push_back(key);
    return keys;
  }

  // What an object holds that a finished commit leaves no trace of: the
  // intents and the intent list's entries, the locks.
  std::vector<std::string> unfinished() {
    std::vector<std::string> found;
    for (const std::string& name : objects()) {
      if (name.rfind("vela.intent.", 0) == 0) found.push_back("intent " + name);
      librados::bufferlist lock;
      if (cluster_.pool().getxattr(name, "lock", lock) > 0) found.push_back("lock on " + name);
      if (name.rfind("vela.intents.", 0) == 0) {
        for (const std::string& intent : entries(name)) found.push_back("entry " + intent);
      }
    }
    return found;
  }

 private:
  rados::RadosCluster cluster_;
};

bool within(std::chrono::seconds bound, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::map<std::string, int64_t> generations(Storage& storage, const std::string& table) {
  std::map<std::string, int64_t> found;
  storage.read([&](ReadTransaction& r) {
    r.scan({*r.tableId("ns", table), nullptr, ScanFilter{}, {}, 1000}, [&](RowRecord&& row) {
      found[row.fieldsJson.substr(row.fieldsJson.find("\"g\":"))] += 1;
      return true;
    });
  });
  return found;
}

// A store with namespace "ns" and tables, each holding batch 1, opened with
// its sweeper out of the way.
std::unique_ptr<Storage> seeded(const std::string& location, const std::vector<std::string>& tables) {
  setenv("VELA_RADOS_SWEEP_SECONDS", "3600", 1);
  auto storage = openStorage(location, 2);
  testing::writeAndWait(*storage, [&](WriteTransaction& w) {
    w.insertNamespace("ns", "o");
    for (const std::string& table : tables) w.insertTable("ns", table);
  });
  for (const std::string& table : tables) testing::writeAndWait(*storage, batch(table, 1));
  return storage;
}

class RadosSweeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!::vela::testing::onRados()) GTEST_SKIP() << "a RADOS run";
    // Intents abandoned for a second are the sweeper's; it sweeps often.
    setenv("VELA_RADOS_INTENT_LEASE", "1", 1);
    setenv("VELA_RADOS_SWEEP_SECONDS", "0.2", 1);
  }
  void TearDown() override {
    unsetenv("VELA_RADOS_SWEEP_SECONDS");
  }
};

TEST_F(RadosSweeperTest, FinishesWhatAKilledWriterLeftWithoutAReader) {
  const struct {
    int step;
    bool applied;
  } steps[] = {{6, false}, {1, false}, {2, false}, {3, true}, {4, true}, {5, true}};  // 6: listed, no intent yet
  for (const auto& step : steps) {
    SCOPED_TRACE("exit at step " + std::to_string(step.step));
    const std::string location = ::vela::testing::storeFor(":memory:");
    seeded(location, {"t"});
    const pid_t child = fork();
    if (child == 0) {
      setenv("VELA_RADOS_EXIT_AT", std::to_string(step.step).c_str(), 1);
      auto storage = openStorage(location, 2);
      try {
        testing::writeAndWait(*storage, batch("t", 2));
      } catch (...) {
        _exit(2);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 137) << "status " << status;

    Pool pool(location);
    ASSERT_FALSE(pool.unfinished().empty()) << "the kill left nothing to sweep";
    // Two other instances, which read nothing: only their sweepers run, at once.
    setenv("VELA_RADOS_SWEEP_SECONDS", "0.2", 1);
    auto survivor = openStorage(location, 2);
    auto second = openStorage(location, 2);
    std::vector<std::string> left;
    EXPECT_TRUE(within(20s, [&] { return (left = pool.unfinished()).empty(); }))
        << "left: " << left.front() << " and " << left.size() - 1 << " more";
    // What the sweeper settled, read without a lock to resolve.
    const int64_t rows = static_cast<int64_t>(kPartitions.size()) * 2;
    EXPECT_EQ(generations(*survivor, "t"),
              (std::map<std::string, int64_t>{{step.applied ? "\"g\":2}" : "\"g\":1}", rows}}));
  }
}

TEST_F(RadosSweeperTest, RemovesEveryObjectOfADroppedTableAndNoOther) {
  const std::string location = ::vela::testing::storeFor(":memory:");
  int64_t dropped = 0;
  {
    // The instance that drops the table stops before its sweeper comes round.
    setenv("VELA_RADOS_SWEEP_SECONDS", "3600", 1);
    auto storage = openStorage(location, 2);
    testing::writeAndWait(*storage, [](WriteTransaction& w) {
      w.insertNamespace("ns", "o");
      for (int t = 1; t <= 11; ++t) w.insertTable("ns", "t" + std::to_string(t));
    });
    for (const std::string table : {"t1", "t10", "t11"}) testing::writeAndWait(*storage, batch(table, 1));
    // An emptied partition stays an object, which the index no longer names.
    testing::writeAndWait(*storage, [](WriteTransaction& w) {
      const int64_t id = *w.tableId("ns", "t1");
      for (int row = 0; row < 2; ++row) w.remove({id, "p0", "r" + std::to_string(row)});
    });
    // A split partition is range objects beside its own.
    setenv("VELA_RADOS_SPLIT_ROWS", "4", 1);
    for (int round = 0; round < 2; ++round) {
      testing::writeAndWait(*storage, [round](WriteTransaction& w) {
        const int64_t id = *w.tableId("ns", "t1");
        for (int row = 0; row < 8; ++row) {
          w.put({id, "big", "r" + std::to_string(round) + std::to_string(row)}, w.newEntityTag(),
                encodeStoredFields({{"g", Value(int64_t{1})}}), std::nullopt);
        }
      });
    }
    Pool pool(location);
    EXPECT_TRUE(within(20s, [&] {
      for (const std::string& object : pool.objects()) {
        if (object.rfind("vela.table.1.part.big.r", 0) == 0) return true;
      }
      return false;
    })) << "the partition did not split";
    unsetenv("VELA_RADOS_SPLIT_ROWS");
    testing::writeAndWait(*storage, [&](WriteTransaction& w) {
      dropped = *w.tableId("ns", "t1");
      w.deleteTable(dropped);
    });
  }
  ASSERT_EQ(dropped, 1) << "the fixture needs table ids 1, 10 and 11";
  Pool pool(location);
  const auto objectsOf = [&](int64_t table) {
    const std::string name = "vela.table." + std::to_string(table);
    int count = 0;
    for (const std::string& object : pool.objects()) count += object == name || object.rfind(name + ".", 0) == 0;
    return count;
  };
  const int before10 = objectsOf(10), before11 = objectsOf(11);
  // The table object, 5 partitions (one emptied, one split), their ranges
  // and index shards.
  ASSERT_GE(objectsOf(1), 8);

  setenv("VELA_RADOS_SWEEP_SECONDS", "0.2", 1);
  auto survivor = openStorage(location, 2);
  auto second = openStorage(location, 2);
  EXPECT_TRUE(within(20s, [&] { return objectsOf(1) == 0; })) << objectsOf(1) << " objects left";
  // The list of what is left to remove, emptied once it is done.
  EXPECT_TRUE(within(5s, [&] { return pool.entries("vela.dropped").empty(); }));
  EXPECT_EQ(objectsOf(10), before10);
  EXPECT_EQ(objectsOf(11), before11);
  const int64_t rows = static_cast<int64_t>(kPartitions.size()) * 2;
  EXPECT_EQ(generations(*survivor, "t10"), (std::map<std::string, int64_t>{{"\"g\":1}", rows}}));
  survivor->read([](ReadTransaction& r) { EXPECT_FALSE(r.tableId("ns", "t1")); });
}

TEST_F(RadosSweeperTest, AnInstanceKilledMidwayThroughARemovalLeavesTheRestToAnother) {
  const std::string location = ::vela::testing::storeFor(":memory:");
  testing::writeAndWait(*seeded(location, {"t", "kept"}),
                        [](WriteTransaction& w) { w.deleteTable(*w.tableId("ns", "t")); });
  Pool pool(location);
  const auto objectsOfTable1 = [&] {
    int count = 0;
    for (const std::string& object : pool.objects()) {
      count += object == "vela.table.1" || object.rfind("vela.table.1.", 0) == 0;
    }
    return count;
  };
  const int before = objectsOfTable1();
  ASSERT_GE(before, 6) << "the table object, 4 partitions and an index shard at least";

  const pid_t child = fork();
  if (child == 0) {
    setenv("VELA_RADOS_SWEEP_SECONDS", "0.2", 1);
    setenv("VELA_RADOS_EXIT_AFTER_REMOVALS", "3", 1);
    auto storage = openStorage(location, 2);
    std::this_thread::sleep_for(30s);
    _exit(0);  // its sweeper never came round
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 137) << "status " << status;
  // Midway: some gone, the table object (removed last) still there, the id still listed.
  const int midway = objectsOfTable1();
  EXPECT_LT(midway, before);
  EXPECT_GT(midway, 0);
  EXPECT_EQ(pool.entries("vela.dropped"), std::vector<std::string>{"1"});

  setenv("VELA_RADOS_SWEEP_SECONDS", "0.2", 1);
  auto other = openStorage(location, 2);
  EXPECT_TRUE(within(20s, [&] { return objectsOfTable1() == 0; })) << objectsOfTable1() << " objects left";
  EXPECT_TRUE(within(5s, [&] { return pool.entries("vela.dropped").empty(); }));
  const int64_t rows = static_cast<int64_t>(kPartitions.size()) * 2;
  EXPECT_EQ(generations(*other, "kept"), (std::map<std::string, int64_t>{{"\"g\":1}", rows}}));
}

}  // namespace
}  // namespace server
}  // namespace vela
