// Long reads on a busy table (the fixture "rados"): 20,000 rows in 40
// partitions while 4 writers keep committing batches that span two
// partitions (the last 25 rows of one, the first 25 of the next, one
// generation for all 50). 200 pages of a whole-table scan read with
// continuations, filtered pages among them, and counts: none is refused as
// StoreUnavailable, no page shows half of a batch, every page is whole,
// every count exact. Each read meets objects that later units rolled
// forward, and reads them as they were at its cut.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "StorageWaiting.h"
#include "TestStore.h"
#include "domain/StoredFields.h"
#include "storage/Database.h"

namespace vela {
namespace server {
namespace {

constexpr int kPartitions = 40, kRowsPerPartition = 500, kBlockHalf = 25;

std::string partitionName(int index) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "p%02d", index);
  return buffer;
}

std::string rowName(int index) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "k%03d", index);
  return buffer;
}

// The generation a row holds: its fields are {"g":N}.
int64_t generationOf(const std::string& fieldsJson) {
  return std::stoll(fieldsJson.substr(fieldsJson.find(':') + 1));
}

TEST(RadosLongReadTest, PagesAndCountsOfABusyTableAreNeverRefusedNorShowHalfABatch) {
  if (!::vela::testing::onRados()) GTEST_SKIP() << "a RADOS run";
  const std::string location = ::vela::testing::storeFor(":memory:");
  auto writerStore = openStorage(location, 4);
  testing::writeAndWait(*writerStore, [](WriteTransaction& w) {
    w.insertNamespace("ns", "o");
    w.insertTable("ns", "t");
  });
  int64_t table = 0;
  writerStore->read([&](ReadTransaction& r) { table = *r.tableId("ns", "t"); });
  {
    std::vector<std::thread> fillers;
    for (int filler = 0; filler < 4; ++filler) {
      fillers.emplace_back([&, filler] {
        for (int p = filler; p < kPartitions; p += 4) {
          testing::writeAndWait(*writerStore, [&, p](WriteTransaction& w) {
            for (int row = 0; row < kRowsPerPartition; ++row) {
              w.put({table, partitionName(p), rowName(row)}, w.newEntityTag(),
                    encodeStoredFields({{"g", Value(int64_t{0})}}), std::nullopt);
            }
          });
        }
      });
    }
    for (std::thread& filler : fillers) filler.join();
  }
  constexpr int64_t kRows = int64_t{kPartitions} * kRowsPerPartition;

  std::atomic<bool> reading{true};
  std::atomic<int> batches{0};
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 4; ++writer) {
    writers.emplace_back([&, writer] {
      std::minstd_rand random(static_cast<unsigned>(writer + 1));
      for (int64_t n = 1; reading; ++n) {
        const int boundary = static_cast<int>(random() % (kPartitions - 1));
        const int64_t generation = (writer + 1) * 1000000 + n;
        try {
          testing::writeAndWait(*writerStore, [&](WriteTransaction& w) {
            for (int row = 0; row < 2 * kBlockHalf; ++row) {
              const bool low = row < kBlockHalf;
              const std::string partition = partitionName(low ? boundary : boundary + 1);
              const std::string key = rowName(low ? kRowsPerPartition - kBlockHalf + row : row - kBlockHalf);
              w.put({table, partition, key}, w.newEntityTag(), encodeStoredFields({{"g", Value(generation)}}),
                    std::nullopt);
            }
          });
          ++batches;
        } catch (const std::exception& error) {
          ADD_FAILURE() << "a batch failed: " << error.what();
          return;
        }
      }
    });
  }

  // Every filter passes every row: a filtered page is the plain one.
  const ScanFilter all{Condition::MustPassAll, {FieldFilter{CompareOp::GreaterOrEqual, "g", Value(int64_t{0})}}};
  std::atomic<int> pages{0}, refused{0}, halves{0};
  std::vector<std::thread> readers;
  for (int reader = 0; reader < 2; ++reader) {
    readers.emplace_back([&, reader] {
      auto store = openStorage(location, 4);  // an instance of its own
      std::optional<ScanStart::Position> after;
      for (int page = 0; page < 100; ++page) {
        const bool filtered = page % 3 == 1;
        std::vector<RowRecord> rows;
        RowCount plain{0, false}, counted{0, false};
        try {
          store->read([&](ReadTransaction& r) {
            rows.clear();
            ScanStart start;
            start.after = after;
            r.scan({table, nullptr, filtered ? all : ScanFilter{}, start, 1000}, [&](RowRecord&& row) {
              rows.push_back(std::move(row));
              return true;
            });
            if (page % 10 == 9) {
              plain = r.countRows(table, nullptr, ScanFilter{}, 0);
              counted = r.countRows(table, nullptr, all, kRows + 1);
            }
          });
        } catch (const StoreUnavailable& error) {
          ++refused;
          ADD_FAILURE() << "page " << page << " was refused: " << error.what();
          continue;
        }
        ++pages;
        if (page % 10 == 9) {
          EXPECT_EQ(plain.rows, kRows);
          EXPECT_EQ(counted.rows, kRows);
          EXPECT_TRUE(counted.complete);
        }
        // Pages of 1,000 rows end at partition ends; the one after the last row is empty.
        const bool pastTheEnd = after && after->partition == partitionName(kPartitions - 1);
        EXPECT_EQ(rows.size(), pastTheEnd ? 0u : 1000u) << "page " << page;
        // Each block the page holds whole holds one generation.
        std::map<int, std::map<int64_t, int>> blocks;  // boundary -> generation -> rows
        for (const RowRecord& row : rows) {
          const int partition = std::stoi(row.partition.substr(1));
          const int key = std::stoi(row.rowKey.substr(1));
          if (key >= kRowsPerPartition - kBlockHalf) blocks[partition][generationOf(row.fieldsJson)]++;
          if (key < kBlockHalf && partition > 0) blocks[partition - 1][generationOf(row.fieldsJson)]++;
        }
        for (const auto& [boundary, generations] : blocks) {
          int held = 0;
          for (const auto& entry : generations) held += entry.second;
          if (held == 2 * kBlockHalf && generations.size() != 1) {
            ++halves;
            ADD_FAILURE() << "page " << page << " shows " << generations.size() << " generations in block " << boundary;
          }
        }
        if (rows.size() < 1000) {
          after.reset();  // the end of the table: from the start again
        } else {
          after = ScanStart::Position{rows.back().partition, rows.back().rowKey};
        }
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  reading = false;
  for (std::thread& writer : writers) writer.join();
  std::cout << "[ reads    ] " << pages << " pages, " << refused << " refused, " << halves << " with half a batch, "
            << batches << " batches meanwhile\n";
  EXPECT_EQ(pages, 200);
  EXPECT_GT(batches, 20) << "the writers were not busy during the reads";
}

}  // namespace
}  // namespace server
}  // namespace vela
