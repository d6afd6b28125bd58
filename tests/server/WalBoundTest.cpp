// The SQLite store's WAL beside readers that never pause: some read always
// holds a snapshot, so a checkpoint alone never reaches the WAL's end and
// the WAL would grow with every commit. The store must keep it bounded, and
// every read must still see one committed state.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "StorageWaiting.h"
#include "TemporaryDirectory.h"
#include "domain/StoredFields.h"
#include "storage/sqlite/SqliteStorage.h"

namespace vela {
namespace server {
namespace {

constexpr int kUnits = 1000;
constexpr int kRowsPerUnit = 40;
constexpr std::size_t kReaders = 4;
// Each unit writes about 100 KiB, so the units write some 100 MiB of WAL in
// all; the store's bound (kWalBoundFrames pages and the last group) is far
// below.
constexpr off_t kMostWalBytes = 24 << 20;

off_t fileSize(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_size : 0;
}

std::string fieldsOf(int unit) {
  return encodeStoredFields({{"unit", Value(int64_t{unit})}, {"pad", Value(std::string(2400, 'x'))}});
}

TEST(WalBoundTest, WalStaysBoundedBesideContinuousReadersWhoSeeOneCommittedState) {
  vela::testing::TemporaryDirectory directory;
  const std::string path = directory.file("store.db");
  SqliteStorage storage(path, kReaders);
  int64_t table = 0;
  testing::writeAndWait(storage, [&table](WriteTransaction& write) {
    write.insertNamespace("ns", "o");
    write.insertTable("ns", "t");
    table = *write.tableId("ns", "t");
  });
  const std::string partition = "p";
  const std::string first = "r0";
  const std::string last = "r" + std::to_string(kRowsPerUnit - 1);

  std::vector<std::string> keys;
  for (int row = 0; row < kRowsPerUnit; ++row) keys.push_back("r" + std::to_string(row));
  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::atomic<int> tornReads{0};
  std::vector<std::thread> readers;
  for (std::size_t r = 0; r < kReaders * 2; ++r) {
    readers.emplace_back([&] {
      while (writing) {
        storage.read([&](ReadTransaction& read) {
          // A unit writes every row of the partition: the rows read in one
          // transaction all come from the same unit.
          const auto a = read.find({table, partition, first});
          for (const std::string& key : keys) {
            const auto b = read.find({table, partition, key});
            if (a.has_value() != b.has_value() || (a && a->fieldsJson != b->fieldsJson)) ++tornReads;
          }
        });
        ++reads;
      }
    });
  }

  off_t most = 0;
  for (int unit = 0; unit < kUnits; ++unit) {
    testing::writeAndWait(storage, [&, unit](WriteTransaction& write) {
      const std::string fields = fieldsOf(unit);
      for (int row = 0; row < kRowsPerUnit; ++row) {
        write.put({table, partition, keys[row]}, write.newEntityTag(), fields, std::nullopt);
      }
    });
    most = std::max(most, fileSize(path + "-wal"));
  }
  writing = false;
  for (auto& reader : readers) reader.join();

  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(tornReads.load(), 0);
  EXPECT_LT(most, kMostWalBytes) << "the WAL grew to " << most << " bytes";
  // Every acknowledged unit is there: the last one's fields.
  storage.read([&](ReadTransaction& read) {
    const auto row = read.find({table, partition, last});
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->fieldsJson, fieldsOf(kUnits - 1));
  });
}

}  // namespace
}  // namespace server
}  // namespace vela
