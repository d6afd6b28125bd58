// The row counts kept with every write (partition sizes, table totals)
// equal a full count of the rows after random writes, deletes and table
// deletes from several threads at once: on SQLite through its one writer,
// on PostgreSQL through several instances on one database, whose writers
// race for the same partitions.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "TemporaryDirectory.h"
#include "TestStore.h"
#include "storage/Database.h"
#include "storage/sqlite/Sqlite.h"
#ifdef VELA_TESTS_ON_POSTGRESQL
#include "storage/postgres/Connection.h"
#endif

namespace vela {
namespace server {
namespace {

const char* const kTables[] = {"t0", "t1", "t2"};
constexpr int kPartitions = 6, kRowKeys = 12;

std::string key(std::mt19937& random, int range) { return std::to_string(random() % range); }

// One random unit: a put, an insert, a remove, a batch of each, or (rarely)
// the table deleted and made again. Refusals (a row that exists) and a table
// that a unit before deleted are part of the game.
Storage::WriteWork randomUnit(std::mt19937& random) {
  const std::string table = kTables[random() % 3];
  const std::string partition = key(random, kPartitions);
  std::vector<std::string> rowKeys;
  for (int i = 0, n = 1 + static_cast<int>(random() % 4); i < n; ++i)
    rowKeys.push_back(key(random, kRowKeys));
  const int kind = static_cast<int>(random() % 20);
  const bool force = random() % 2;
  return [=](WriteTransaction& w) {
    const std::optional<int64_t> id = w.tableId("ns", table);
    if (!id) return;
    const RowAddress first{*id, partition, rowKeys[0]};
    if (kind == 0) {
      w.deleteTable(*id);
      w.insertTable("ns", table);
    } else if (kind < 5) {
      w.put(first, w.newEntityTag(), "{}", std::nullopt);
    } else if (kind < 8) {
      w.insert(first, w.newEntityTag(), "{}", std::nullopt);
    } else if (kind < 12) {
      w.remove(first);
    } else if (kind < 16) {
      std::vector<BatchRow> rows;
      const std::string none, fields = "{}";
      for (const std::string& rowKey : rowKeys)
        rows.push_back({partition, rowKey, none, force, fields});
      if (w.insertBatch(*id, rows, std::nullopt)) throw std::runtime_error("refused");
    } else {
      w.removeBatch(*id, partition, rowKeys);
    }
  };
}

void waitFor(std::vector<std::future<void>>& done) {
  for (std::future<void>& unit : done) unit.wait();
  done.clear();
}

TEST(KeptCountsTest, CountsEqualAFullCountAfterRandomConcurrentWrites) {
  const std::string location = ::vela::testing::storeFor(":memory:");
  // Instances on one database: PostgreSQL's way to scale; SQLite has one writer.
  const int instances = ::vela::testing::onPostgres() ? 3 : 1;
  std::vector<std::unique_ptr<Storage>> stores;
  for (int i = 0; i < instances; ++i) stores.push_back(openStorage(location, 2));
  std::promise<void> made;
  stores[0]->submit(
      [](WriteTransaction& w) {
        w.insertNamespace("ns", "o");
        for (const char* table : kTables) w.insertTable("ns", table);
      },
      [&](std::exception_ptr error) { error ? made.set_exception(error) : made.set_value(); });
  made.get_future().get();

  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&, thread] {
      std::mt19937 random(20261226 + thread);
      std::vector<std::future<void>> done;
      for (int unit = 0; unit < 400; ++unit) {
        auto finished = std::make_shared<std::promise<void>>();
        done.push_back(finished->get_future());
        stores[(thread + unit) % instances]->submit(
            randomUnit(random), [finished](std::exception_ptr) { finished->set_value(); });
        if (done.size() == 16) waitFor(done);
      }
      waitFor(done);
    });
  }
  for (std::thread& thread : threads) thread.join();

  stores[0]->read([&](ReadTransaction& r) {
    for (const char* table : kTables) {
      const int64_t id = *r.tableId("ns", table);
      std::map<std::string, int64_t> full;
      int64_t total = 0;
      r.scan({id, nullptr, ScanFilter{}, {}, INT64_MAX}, [&](RowRecord&& row) {
        ++full[row.partition];
        ++total;
        return true;
      });
      std::map<std::string, int64_t> kept;
      for (const PartitionRows& size : r.partitions({id, std::nullopt, "", INT64_MAX}))
        kept[size.partition] = size.rows;
      EXPECT_EQ(kept, full) << table;
      EXPECT_EQ(r.countRows(id, nullptr, {}, 1).rows, total) << table;
      for (const auto& [partition, rows] : full)
        EXPECT_EQ(r.countRows(id, &partition, {}, 1).rows, rows) << table << "/" << partition;
    }
  });
}

// The store as a server of the layout before kept it: no kept counts.
void forgetKeptCounts(const std::string& location) {
#ifdef VELA_TESTS_ON_POSTGRESQL
  if (::vela::testing::onPostgres()) {
    pg::Connection(location).execute(
        "DROP TABLE partition_sizes; DROP TABLE table_sizes; "
        "UPDATE settings SET value = '1' WHERE key = 'layout'");
    return;
  }
#endif
  Connection(location, SQLITE_OPEN_READWRITE)
      .execute("DROP TABLE partition_sizes; DROP TABLE table_sizes; PRAGMA user_version = 2");
}

TEST(KeptCountsTest, AStoreOfTheLayoutBeforeHasItsRowsCountedWhenOpened) {
  if (::vela::testing::onRados()) GTEST_SKIP() << "RADOS stores have kept counts from their first layout";
  ::vela::testing::TemporaryDirectory directory;
  const std::string location = ::vela::testing::storeFor(directory.file("old.db"));
  const std::string fields = "{}", none;
  {
    const std::unique_ptr<Storage> store = openStorage(location, 1);
    std::promise<void> written;
    store->submit(
        [&](WriteTransaction& w) {
          w.insertNamespace("ns", "o");
          w.insertTable("ns", "t");
          const int64_t id = *w.tableId("ns", "t");
          for (const std::string partition : {"a", "b"}) {
            // BatchRow borrows its texts: they must outlive the batch.
            std::vector<BatchRow> rows;
            const std::vector<std::string> keys = {"1", "2", partition};
            for (const std::string& key : keys)
              rows.push_back({partition, key, none, true, fields});
            w.insertBatch(id, rows, std::nullopt);
          }
        },
        [&](std::exception_ptr error) {
          error ? written.set_exception(error) : written.set_value();
        });
    written.get_future().get();
  }
  forgetKeptCounts(location);
  const std::unique_ptr<Storage> store = openStorage(location, 1);
  store->read([&](ReadTransaction& r) {
    const int64_t id = *r.tableId("ns", "t");
    EXPECT_EQ(r.countRows(id, nullptr, {}, 1).rows, 6);
    const std::vector<PartitionRows> sizes = r.partitions({id, std::nullopt, "", 10});
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[1].partition, "b");
    EXPECT_EQ(sizes[1].rows, 3);
  });
}

}  // namespace
}  // namespace server
}  // namespace vela
