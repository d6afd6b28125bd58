// Partition splits on a real cluster (the fixture "rados"), with the split
// threshold lowered to 50 rows (VELA_RADOS_SPLIT_ROWS):
// - a partition filled far past it by 4 writers on two instances (so two
//   splitters) while 2 scanners page through it with continuations: every
//   acknowledged row is there once, the counts are exact, conditional
//   updates by entity tag never lose one, no scan sees a row twice or
//   misses one that existed through the whole scan, and the partition ends
//   in ranges of at most the threshold;
// - a partition that grew past it before splits existed (one object) is
//   split by its next write;
// - an instance that exits as kill -9 would at each commit step of each
//   kind of split unit leaves a partition whose rows, point reads and count
//   are whole, and whose split the next instance finishes, leaving no range
//   object that the map does not name.
#include <gtest/gtest.h>

#include <rados/librados.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "StorageWaiting.h"
#include "TestStore.h"
#include "domain/StoredFields.h"
#include "storage/Database.h"
#include "storage/rados/Layout.h"
#include "storage/rados/RadosCluster.h"
#include "storage/rados/RangeMap.h"

namespace vela {
namespace server {
namespace {

constexpr int64_t kThreshold = 50;
const std::string kPartition = "p";

// Keys spread over the key space whatever order they are written in.
std::string keyOf(int index, int writer) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%06d-w%d", (index * 7919) % 100003, writer);
  return buffer;
}

class RadosSplitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!::vela::testing::onRados()) GTEST_SKIP() << "a RADOS run";
    setenv("VELA_RADOS_SPLIT_ROWS", std::to_string(kThreshold).c_str(), 1);
    location_ = ::vela::testing::storeFor(":memory:");
  }
  void TearDown() override { unsetenv("VELA_RADOS_SPLIT_ROWS"); }

  std::unique_ptr<Storage> open() { return openStorage(location_, 4); }

  int64_t makeTable(Storage& storage) {
    testing::writeAndWait(storage, [](WriteTransaction& w) {
      w.insertNamespace("ns", "o");
      w.insertTable("ns", "t");
    });
    int64_t id = 0;
    storage.read([&](ReadTransaction& r) { id = *r.tableId("ns", "t"); });
    return id;
  }

  // Each range of the partition as its objects hold it: the omap keys of
  // its object, and whether a split is under way.
  struct Layout {
    std::vector<std::size_t> rangeKeys;
    bool splitting = false;
    std::vector<std::string> unnamed;  // range objects in the pool that the map does not name
  };
  Layout layout(int64_t tableId) {
    if (!cluster_ || clusterFor_ != location_) {
      cluster_ = std::make_unique<rados::RadosCluster>(rados::parseRadosUri(location_));
      clusterFor_ = location_;
    }
    librados::IoCtx& pool = cluster_->pool();
    const std::string base = rados::partitionObject(tableId, kPartition);
    rados::ObjectState state;
    for (const char* name : {"ranges", "split"}) {
      librados::bufferlist value;
      if (pool.getxattr(base, name, value) >= 0) state.xattrs[name] = value.to_str();
    }
    Layout found;
    found.splitting = !state.xattr("split").empty();
    const rados::RangeMap map = rados::RangeMap::of(state, base);
    for (std::size_t i = 0; i < map.size(); ++i) {
      std::set<std::string> keys;
      std::string after;
      for (bool more = true; more;) {
        std::set<std::string> page;
        EXPECT_GE(pool.omap_get_keys2(map.objectOf(i), after, 1000, &page, &more), 0);
        keys.insert(page.begin(), page.end());
        if (!page.empty()) after = *page.rbegin();
      }
      found.rangeKeys.push_back(keys.size());
    }
    std::set<std::string> named;
    for (std::size_t i = 0; i < map.size(); ++i) named.insert(map.objectOf(i));
    for (auto it = pool.nobjects_begin(); it != pool.nobjects_end(); ++it) {
      const std::string& name = it->get_oid();
      if (name.rfind(base + ".r", 0) == 0 && !named.count(name)) found.unnamed.push_back(name);
    }
    return found;
  }

  // Waits (within a bound) for the partition's splits to end; its layout then.
  Layout settled(int64_t tableId) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      Layout now = layout(tableId);
      bool small = !now.splitting;
      for (std::size_t keys : now.rangeKeys) small = small && keys <= static_cast<std::size_t>(kThreshold);
      if (small || std::chrono::steady_clock::now() > until) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // The partition's keys by one scan, in order; fails on a key twice.
  std::vector<std::string> keys(Storage& storage, int64_t tableId) {
    std::vector<std::string> found;
    storage.read([&](ReadTransaction& r) {
      r.scan({tableId, &kPartition, ScanFilter{}, {}, 1000000}, [&](RowRecord&& row) {
        EXPECT_TRUE(found.empty() || row.rowKey > found.back()) << row.rowKey << " out of order";
        found.push_back(row.rowKey);
        return true;
      });
    });
    return found;
  }

  // The partition's count as the index keeps it, and the table's.
  std::pair<int64_t, int64_t> counts(Storage& storage, int64_t tableId) {
    std::pair<int64_t, int64_t> found;
    storage.read([&](ReadTransaction& r) {
      found.first = r.countRows(tableId, &kPartition, ScanFilter{}, 0).rows;
      found.second = r.countRows(tableId, nullptr, ScanFilter{}, 0).rows;
    });
    return found;
  }

  std::string location_;
  std::unique_ptr<rados::RadosCluster> cluster_;  // the objects as they are, for layout()
  std::string clusterFor_;
};

void insertRows(Storage& storage, int64_t tableId, const std::vector<std::string>& keys) {
  testing::writeAndWait(storage, [&](WriteTransaction& w) {
    for (const std::string& key : keys) {
      if (!w.insert({tableId, kPartition, key}, w.newEntityTag(), encodeStoredFields({{"v", Value(int64_t{0})}}),
                    std::nullopt)) {
        throw std::runtime_error("row " + key + " exists");
      }
    }
  });
}

TEST_F(RadosSplitTest, APartitionSplitsUnderFourWritersAndTwoScannersAndLosesNothing) {
  auto first = open();
  auto second = open();  // another instance: its own splitter of the same partition
  const int64_t table = makeTable(*first);
  Storage* instances[] = {first.get(), second.get()};

  constexpr int kUnits = 60, kRowsPerUnit = 4;
  std::mutex mutex;
  std::set<std::string> acknowledged;
  std::atomic<int> writing{4};
  std::vector<std::thread> threads;
  for (int writer = 0; writer < 4; ++writer) {
    threads.emplace_back([&, writer] {
      Storage& storage = *instances[writer % 2];
      std::map<std::string, std::string> tags;  // this writer's rows -> the tag it last wrote
      for (int unit = 0; unit < kUnits; ++unit) {
        std::vector<std::string> batch;
        for (int row = 0; row < kRowsPerUnit; ++row) batch.push_back(keyOf(unit * kRowsPerUnit + row, writer));
        try {
          insertRows(storage, table, batch);
        } catch (const std::exception& error) {
          ADD_FAILURE() << "a write was refused: " << error.what();
          continue;
        }
        {
          std::lock_guard<std::mutex> lock(mutex);
          acknowledged.insert(batch.begin(), batch.end());
        }
        // A conditional update of an earlier row of this writer: it must find the tag it wrote last.
        const std::string key = keyOf((unit / 2) * kRowsPerUnit, writer);
        std::string expected = tags.count(key) ? tags[key] : std::string();
        std::string written;
        try {
          testing::writeAndWait(storage, [&](WriteTransaction& w) {
            written.clear();
            const std::optional<std::string> tag = w.entityTag({table, kPartition, key});
            if (!tag) throw std::runtime_error("row " + key + " is gone");
            if (!expected.empty() && *tag != expected) throw std::runtime_error("row " + key + " lost an update");
            written = w.newEntityTag();
            w.replaceFields({table, kPartition, key}, written, encodeStoredFields({{"v", Value(int64_t{unit})}}));
          });
          tags[key] = written;
        } catch (const std::exception& error) {
          ADD_FAILURE() << error.what();
        }
      }
      --writing;
    });
  }

  std::atomic<int> scans{0}, refused{0};
  for (int scanner = 0; scanner < 2; ++scanner) {
    threads.emplace_back([&, scanner] {
      Storage& storage = *instances[scanner];
      while (writing > 0) {
        std::set<std::string> before;
        {
          std::lock_guard<std::mutex> lock(mutex);
          before = acknowledged;
        }
        // Pages of 17 rows, each a read of its own, each going on after the last key.
        std::vector<std::string> seen;
        std::optional<ScanStart::Position> after;
        for (bool more = true; more;) {
          ScanStart start;
          start.after = after;
          std::vector<std::string> page;
          try {
            storage.read([&](ReadTransaction& r) {
              page.clear();
              r.scan({table, &kPartition, ScanFilter{}, start, 17}, [&](RowRecord&& row) {
                page.push_back(row.rowKey);
                return true;
              });
            });
          } catch (const StoreUnavailable&) {
            ++refused;  // told to read again: the same page
            continue;
          }
          for (const std::string& key : page) {
            if (!seen.empty() && key <= seen.back()) ADD_FAILURE() << "a scan saw " << key << " twice or out of order";
            seen.push_back(key);
          }
          more = page.size() == 17;
          if (!page.empty()) after = ScanStart::Position{kPartition, page.back()};
        }
        const std::set<std::string> got(seen.begin(), seen.end());
        for (const std::string& key : before) {
          if (!got.count(key)) ADD_FAILURE() << "a scan missed " << key << ", there since before it";
        }
        ++scans;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const Layout after = settled(table);
  std::cout << "[ split    ] " << after.rangeKeys.size() << " ranges, " << scans << " scans, " << refused
            << " pages refused\n";
  EXPECT_GT(scans, 1);
  ASSERT_GT(after.rangeKeys.size(), 4u) << "the partition never split";
  EXPECT_FALSE(after.splitting);
  for (std::size_t keys : after.rangeKeys) EXPECT_LE(keys, static_cast<std::size_t>(kThreshold));

  const std::vector<std::string> stored = keys(*first, table);
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), acknowledged);
  EXPECT_EQ(stored.size(), acknowledged.size());
  const int64_t rows = static_cast<int64_t>(acknowledged.size());
  EXPECT_EQ(counts(*second, table), std::make_pair(rows, rows));
  // Point reads find every row in the range its key falls in.
  second->read([&](ReadTransaction& r) {
    for (const std::string& key : acknowledged) {
      if (!r.find({table, kPartition, key})) ADD_FAILURE() << key << " is not found by its key";
    }
  });
}

TEST_F(RadosSplitTest, APartitionThatGrewPastTheThresholdUnsplitIsSplitByItsNextWrite) {
  // As a pool of before splits holds it: one object of 200 rows, no map.
  unsetenv("VELA_RADOS_SPLIT_ROWS");
  std::vector<std::string> all;
  for (int i = 0; i < 200; ++i) all.push_back(keyOf(i, 0));
  int64_t table = 0;
  {
    auto storage = open();
    table = makeTable(*storage);
    insertRows(*storage, table, all);
  }
  ASSERT_EQ(layout(table).rangeKeys, std::vector<std::size_t>{200});
  setenv("VELA_RADOS_SPLIT_ROWS", std::to_string(kThreshold).c_str(), 1);
  auto storage = open();
  EXPECT_EQ(keys(*storage, table).size(), 200u);
  all.push_back(keyOf(200, 0));
  insertRows(*storage, table, {all.back()});
  const Layout after = settled(table);
  EXPECT_FALSE(after.splitting);
  EXPECT_GE(after.rangeKeys.size(), 4u);
  for (std::size_t keys : after.rangeKeys) EXPECT_LE(keys, static_cast<std::size_t>(kThreshold));
  const std::set<std::string> sorted(all.begin(), all.end());
  EXPECT_EQ(keys(*storage, table), std::vector<std::string>(sorted.begin(), sorted.end()));
  EXPECT_EQ(counts(*storage, table), std::make_pair(int64_t{201}, int64_t{201}));
}

TEST_F(RadosSplitTest, AnInstanceKilledAtAnyStepOfASplitLeavesTheWholePartition) {
  // A pending split unit left by the kill is aborted by the next one that meets it.
  setenv("VELA_RADOS_INTENT_LEASE", "1", 1);
  for (const char* kind : {"split-start", "split-move", "split-end"}) {
    for (int step = 1; step <= 5; ++step) {
      SCOPED_TRACE(std::string(kind) + ", exit at commit step " + std::to_string(step));
      location_ = ::vela::testing::storeFor(":memory:");
      std::vector<std::string> all;
      for (int i = 0; i < 70; ++i) all.push_back(keyOf(i, 0));
      int64_t table = 0;
      {
        auto storage = open();
        table = makeTable(*storage);
        insertRows(*storage, table, std::vector<std::string>(all.begin(), all.begin() + 40));
      }
      const pid_t child = fork();
      if (child == 0) {
        // A process of its own: the 30 rows that pass the threshold, then
        // the split it starts, until the exit.
        setenv("VELA_RADOS_EXIT_IN", kind, 1);
        setenv("VELA_RADOS_EXIT_AT", std::to_string(step).c_str(), 1);
        auto storage = open();
        try {
          insertRows(*storage, table, std::vector<std::string>(all.begin() + 40, all.end()));
        } catch (...) {
          _exit(2);
        }
        std::this_thread::sleep_for(std::chrono::seconds(30));
        _exit(0);  // the step was never reached
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 137) << "status " << status;

      auto storage = open();
      const std::set<std::string> sorted(all.begin(), all.end());
      EXPECT_EQ(keys(*storage, table), std::vector<std::string>(sorted.begin(), sorted.end()));
      EXPECT_EQ(counts(*storage, table), std::make_pair(int64_t{70}, int64_t{70}));
      storage->read([&](ReadTransaction& r) {
        for (const std::string& key : all) EXPECT_TRUE(r.find({table, kPartition, key})) << key;
      });
      // The next write past the threshold takes the split up again, to its end.
      std::vector<std::string> more;
      for (int i = 70; i < 80; ++i) more.push_back(keyOf(i, 0));
      insertRows(*storage, table, more);
      const Layout after = settled(table);
      EXPECT_FALSE(after.splitting);
      EXPECT_GT(after.rangeKeys.size(), 1u);
      // An aborted start's new range (its lock made it) goes with the abort.
      EXPECT_EQ(after.unnamed, std::vector<std::string>{});
      std::size_t held = 0;
      for (std::size_t keys : after.rangeKeys) held += keys;
      EXPECT_EQ(held, 80u);
      EXPECT_EQ(keys(*storage, table).size(), 80u);
      EXPECT_EQ(counts(*storage, table), std::make_pair(int64_t{80}, int64_t{80}));
    }
  }
  unsetenv("VELA_RADOS_INTENT_LEASE");
}

}  // namespace
}  // namespace server
}  // namespace vela
