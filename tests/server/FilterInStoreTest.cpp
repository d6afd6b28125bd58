// The field filters that the run's backend evaluates (SQLite in its query,
// PostgreSQL in this process on the rows as they arrive) give exactly the
// rows that the in-memory rules (domain/FilterEvaluation.h) pass, on values at
// the edges of each type: Long/Double around 2^53 and 2^63, -0.0, strings
// that differ by one code point or are prefixes, false/true, missing and
// mistyped fields. Random rows and filters, seeded so a failure repeats.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "StorageWaiting.h"
#include "domain/FilterEvaluation.h"
#include "domain/StoredFields.h"
#include "TestStore.h"
#include "storage/Database.h"

namespace vela {
namespace server {
namespace {

const std::vector<Value>& edgeValues() {
  static const std::vector<Value> values = {
      Value(int64_t{0}),
      Value(int64_t{1}),
      Value(int64_t{-1}),
      Value(int64_t{9007199254740992}),  // 2^53
      Value(int64_t{9007199254740993}),  // 2^53 + 1: no double has it
      Value(int64_t{9007199254740994}),
      Value(int64_t{INT64_MAX}),
      Value(int64_t{INT64_MIN}),
      Value(0.0),
      Value(-0.0),
      Value(0.5),
      Value(-0.5),
      Value(1.0),
      Value(9007199254740992.0),
      Value(9007199254740994.0),
      Value(9223372036854775808.0),  // 2^63: above every Long
      Value(-9223372036854775808.0),
      Value(1e300),
      Value(-1e-300),
      Value(std::string("")),
      Value(std::string("a")),
      Value(std::string("ab")),
      Value(std::string("b")),
      Value(std::string("\xC3\xA9")),          // é (U+00E9)
      Value(std::string("\xEF\xBF\xBD")),      // U+FFFD
      Value(std::string("\xF0\x9F\x98\x80")),  // U+1F600, above every BMP code point
      Value(std::string("Z")),
      Value(false),
      Value(true),
  };
  return values;
}

const char* const kNames[] = {"a", "b", "c"};

std::vector<Field> randomFields(std::mt19937& random) {
  std::vector<Field> fields;
  for (const char* name : kNames) {
    if (random() % 4 == 0) continue;  // missing
    fields.push_back({name, edgeValues()[random() % edgeValues().size()]});
  }
  return fields;
}

ScanFilter randomFilter(std::mt19937& random) {
  ScanFilter filter;
  filter.condition = random() % 2 ? Condition::MustPassAll : Condition::MustPassOne;
  const std::size_t count = 1 + random() % 3;
  for (std::size_t i = 0; i < count; ++i) {
    filter.filters.push_back({static_cast<CompareOp>(random() % 5),
                              random() % 8 == 0 ? "d" : kNames[random() % 3],
                              edgeValues()[random() % edgeValues().size()]});
  }
  return filter;
}

TEST(FilterInStoreTest, TheStorePassesExactlyTheRowsThatTheRulesPass) {
  const std::unique_ptr<Storage> store = openStorage(::vela::testing::storeFor(":memory:"), 1);
  Storage& storage = *store;
  std::mt19937 random(20261224);
  constexpr int kRows = 400;
  std::vector<std::vector<Field>> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back(randomFields(random));
  const std::string partition = "p";
  int64_t table = 0;
  testing::writeAndWait(storage, [&](WriteTransaction& write) {
    write.insertNamespace("ns", "o");
    write.insertTable("ns", "t");
    table = *write.tableId("ns", "t");
    for (int i = 0; i < kRows; ++i) {
      const std::string key = std::to_string(1000 + i);
      write.put({table, partition, key}, write.newEntityTag(), encodeStoredFields(rows[i]),
                std::nullopt);
    }
  });

  for (int round = 0; round < 300; ++round) {
    const ScanFilter filter = randomFilter(random);
    std::set<std::string> expected;
    for (int i = 0; i < kRows; ++i) {
      if (passes(filter, rows[i])) expected.insert(std::to_string(1000 + i));
    }
    std::set<std::string> scanned;
    int64_t counted = -1;
    storage.read([&](ReadTransaction& read) {
      read.scan({table, &partition, filter, {}, kRows + 1}, [&](RowRecord&& row) {
        scanned.insert(row.rowKey);
        return true;
      });
      counted = read.countRows(table, &partition, filter, kRows).rows;
    });
    ASSERT_EQ(scanned, expected) << "round " << round;
    ASSERT_EQ(counted, static_cast<int64_t>(expected.size())) << "round " << round;
  }
}

}  // namespace
}  // namespace server
}  // namespace vela
