// vela::Client against the real velatable-server (both backends): exact
// round trips of edge values, the refusals the service gives with their
// codes, the tool extensions, and the range over real pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <atomic>
#include <limits>
#include <set>
#include <thread>

#include "ServiceTest.h"
#include "vela/Client.h"

namespace vela {
namespace testing {
namespace {

// The client's row, not the tests' row class of the same name.
using vela::Record;

class ClientTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ns_ = toUtf8(uniqueName(u"cl"));
  }

  // Each client differs only in its owner, so tests can play several owners against one server.
  Client clientFor(const std::string& owner) const {
    ClientOptions options;
    options.baseAddress = server_->url();
    options.owner = owner;
    return Client(options);
  }

  // Narrows each UTF-16 unit to one byte, which gives UTF-8 only for ASCII text. The names passed
  // in must therefore be ASCII.
  static std::string toUtf8(const std::u16string& text) {
    return std::string(text.begin(), text.end());
  }

  std::string ns_;
  // This initializer runs while the fixture is constructed, before SetUp, and reads
  // server_->url(). The base class must have server_ ready by then.
  Client alice_ = clientFor("alice");
};

// Compares the bytes because == calls -0.0 and 0.0 equal, which would hide a lost sign.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(ClientTest, EdgeValuesComeBackExactly) {
  ASSERT_TRUE(alice_.createNamespace(ns_));
  ASSERT_TRUE(alice_.createTable(ns_, "t"));
  // Values that a careless conversion would change: 5e-324 is the smallest positive double,
  // 9007199254740993 is 2^53 + 1 and would become 9007199254740992 on a trip through double, and
  // 2.0 could come back as an integer.
  const std::vector<Field> fields = {
      {"tenMinus7", 1e-7},
      {"tenth", 0.1},
      {"smallest", 5e-324},
      {"largest", DBL_MAX},
      {"negativeZero", -0.0},
      {"two", 2.0},
      {"pastDoubles", int64_t{9007199254740993}},
      {"int64Min", std::numeric_limits<int64_t>::min()},
      {"int64Max", std::numeric_limits<int64_t>::max()},
      {"empty", std::string()},
      {"fourBytes", std::string("\xF0\x9F\x98\x80 \xE6\x97\xA5")},
      {"yes", true},
  };
  // The partition holds a two-byte UTF-8 letter and the row key a slash, so the keys are put to
  // the test along with the values.
  ASSERT_TRUE(alice_.addRows(ns_, "t", {Record{"p\xC3\xA9", "r/1", "", fields}}));

  const Result<std::optional<Record>> read = alice_.getRow(ns_, "t", "p\xC3\xA9", "r/1");
  ASSERT_TRUE(read) << read.error().describe();
  // Two levels to check: the Result says whether the call worked, the optional whether there was
  // such a row. The double star below opens both.
  ASSERT_TRUE(read->has_value());
  const Record& row = **read;
  EXPECT_FALSE(row.etag.empty());
  for (const Field& sent : fields) {
    const Value* got = row.find(sent.name);
    ASSERT_NE(got, nullptr) << sent.name;
    // The alternative must match before std::get is used, which throws on another one. This is
    // also where a 2.0 returned as an integer would fail.
    ASSERT_EQ(got->index(), sent.value.index()) << sent.name;
    if (const double* number = std::get_if<double>(&sent.value)) {
      EXPECT_TRUE(sameBits(std::get<double>(*got), *number)) << sent.name << " " << wireText(*got);
    } else {
      EXPECT_EQ(*got, sent.value) << sent.name;
    }
  }
  // A filter compares exactly too: 2^53 + 1 is not 2^53.
  Filter exact{MustPassAll, {{"pastDoubles", Equal, int64_t{9007199254740993}}}};
  // Converted to double, both operands would be 2^53 and both filters would match the row; the
  // counts 1 and 0 show that the integers are compared as integers.
  Filter rounded{MustPassAll, {{"pastDoubles", Equal, int64_t{9007199254740992}}}};
  EXPECT_EQ(*alice_.countRows(ns_, "t", Scan{"p\xC3\xA9", exact}), 1);
  EXPECT_EQ(*alice_.countRows(ns_, "t", Scan{"p\xC3\xA9", rounded}), 0);
}

TEST_F(ClientTest, TheServicesRefusalsWithTheirCodes) {
  ASSERT_TRUE(alice_.createNamespace(ns_));
  ASSERT_TRUE(alice_.createTable(ns_, "t"));
  ASSERT_TRUE(alice_.addRows(ns_, "t", {Record{"p", "r", "", {}}}));
  const Client eve = clientFor("eve");
  const Client nobody = clientFor("");
  const std::string missing = ns_ + "-missing";
  const std::string longName(300, 'n');

  // The calls run in the listed order while the array is filled, before the loop checks the first
  // result. Some cases lean on earlier refusals: "no namespace" needs the first call to have
  // created nothing, and "not empty" needs the table t to be still there.
  const struct {
    const char* what;
    Status result;
    ResultCode code;
  } cases[] = {
      {"empty owner", nobody.createNamespace(missing), ResultCode::BadRequest},
      {"no namespace", alice_.createTable(missing, "t"), ResultCode::NamespaceNotFound},
      {"namespace taken", eve.createNamespace(ns_), ResultCode::NamespaceExists},
      {"no table", alice_.deleteTable(ns_, "nope"), ResultCode::TableNotFound},
      {"table taken", alice_.createTable(ns_, "t"), ResultCode::TableExists},
      {"other owner", eve.deleteRows(ns_, "t", "p", {"r"}), ResultCode::Forbidden},
      {"row taken", alice_.addRows(ns_, "t", {Record{"p", "r", "", {}}}), ResultCode::RowExists},
      {"no row", alice_.updateRows(ns_, "t", {Record{"p", "nope", "*", {}}}),
       ResultCode::RowNotFound},
      {"stale tag", alice_.updateRows(ns_, "t", {Record{"p", "r", "stale", {}}}),
       ResultCode::EntityTagMismatch},
      {"not empty", alice_.deleteNamespace(ns_), ResultCode::NamespaceNotEmpty},
      {"too long", alice_.createTable(ns_, longName), ResultCode::TooLarge},
  };
  for (const auto& c : cases) {
    // Stops at a call that succeeded, because error() is read next.
    ASSERT_FALSE(c.result) << c.what;
    const Error& error = c.result.error();
    EXPECT_EQ(error.kind, ErrorKind::Refused) << c.what << ": " << error.describe();
    EXPECT_TRUE(error.is(c.code)) << c.what << ": " << error.describe();
    EXPECT_FALSE(error.message.empty()) << c.what;
  }
  // A missing table is "not found", not an empty page.
  const Result<RowPage> page = alice_.scanPage(ns_, "nope", Scan{"p"});
  ASSERT_FALSE(page);
  EXPECT_TRUE(page.error().is(ResultCode::TableNotFound));
}

TEST_F(ClientTest, ToolExtensionsAndARangeOverRealPages) {
  ASSERT_TRUE(alice_.createNamespace(ns_));
  ASSERT_TRUE(alice_.createTable(ns_, "t"));
  std::vector<Record> rows;
  // Partition a gets n from 0 to 9 and b gets 10 to 24, so 10 and 15 rows. Starting the row keys
  // at r100 keeps them three digits long, so their text order is also their number order.
  for (int i = 0; i < 25; ++i) {
    rows.push_back(
        Record{i < 10 ? "a" : "b", "r" + std::to_string(100 + i), "", {{"n", int64_t{i}}}});
  }
  ASSERT_TRUE(alice_.addRows(ns_, "t", rows));

  const Result<std::vector<std::string>> names = alice_.listNamespaces();
  ASSERT_TRUE(names);
  // The list may hold other namespaces too, so the test looks for its own name and checks the
  // order, not the whole content.
  EXPECT_NE(std::find(names->begin(), names->end(), ns_), names->end());
  EXPECT_TRUE(std::is_sorted(names->begin(), names->end()));
  const Result<std::vector<PartitionCount>> partitions = alice_.listPartitions(ns_, "t");
  ASSERT_TRUE(partitions);
  ASSERT_EQ(partitions->size(), 2u);
  EXPECT_EQ((*partitions)[1].partition, "b");
  EXPECT_EQ((*partitions)[1].rows, 15);
  // In partition a this leaves n from 5 to 9, five rows. The Scan() below names no partition and
  // counts the whole table, 10 + 15.
  Filter atLeast5{MustPassAll, {{"n", GreaterOrEqual, int64_t{5}}}};
  EXPECT_EQ(*alice_.countRows(ns_, "t", Scan{"a", atLeast5}), 5);
  EXPECT_EQ(*alice_.countRows(ns_, "t", Scan()), 25);

  // Pages of 7 over the whole table: 7, 7, 7, 4 rows; the last says no more.
  Scan whole;
  whole.pageSize = 7;
  // The range crosses the partition border inside a page: with 7 rows each, the second page runs
  // from a/r107 to b/r113.
  RowRange range = alice_.rows(ns_, "t", whole);
  std::vector<std::string> keys;
  for (const Record& row : range) keys.push_back(row.partition + "/" + row.rowKey);
  // The loop body sees rows and no errors, so the range is asked afterwards whether it ended well.
  EXPECT_TRUE(range.ok()) << range.error().describe();
  EXPECT_EQ(range.pages(), 4);
  ASSERT_EQ(keys.size(), 25u);
  EXPECT_EQ(keys.front(), "a/r100");
  EXPECT_EQ(keys.back(), "b/r124");

  // Exactly one full page: the service's hasMore ends it, with no extra call.
  RowRange partition = alice_.rows(ns_, "t", Scan{"a", {}, 0, 10});
  size_t count = 0;
  // The comparison adds 1 for a row of partition a and 0 for another.
  for (const Record& row : partition) count += row.partition == "a";
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(partition.pages(), 1);
}

// "r007" and the like: keys that sort as their numbers do.
std::string numberedKey(const char* prefix, int n) {
  std::string digits = std::to_string(n);
  return prefix + std::string(4 - digits.size(), '0') + digits;
}

TEST_F(ClientTest, ARangeSeesEachRowThatStaysOnceWhileRowsComeAndGoAheadAndBehind) {
  // 20 rows in pages of 5; after the first page, 5 rows that sort before
  // every row (behind the scan) and changes ahead of it.
  struct {
    const char* what;
    Scan scan;
  } cases[] = {{"one partition", Scan{"p", {}, 0, 5}}, {"the whole table", Scan()}};
  cases[1].scan.pageSize = 5;
  ASSERT_TRUE(alice_.createNamespace(ns_));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = c.scan.partition ? "one" : "whole";
    const Status made = alice_.createTable(ns_, table);
    ASSERT_TRUE(made) << made.error().describe();
    std::vector<Record> rows;
    for (int i = 10; i < 30; ++i) rows.push_back(Record{"p", numberedKey("r", i), "", {}});
    ASSERT_TRUE(alice_.addRows(ns_, table, rows));

    RowRange range = alice_.rows(ns_, table, c.scan);
    std::vector<std::string> seen;
    for (const Record& row : range) {
      seen.push_back(row.rowKey);
      if (seen.size() != 1) continue;
      std::vector<Record> behind;
      for (int i = 0; i < 5; ++i) behind.push_back(Record{"p", numberedKey("r", i), "", {}});
      ASSERT_TRUE(alice_.addRows(ns_, table, behind));
      ASSERT_TRUE(alice_.deleteRows(ns_, table, "p", {"r0020"}));
      ASSERT_TRUE(alice_.addRows(ns_, table, {Record{"p", "r0020x", "", {}}}));
    }
    ASSERT_TRUE(range.ok()) << range.error().describe();
    std::vector<std::string> expected;
    for (int i = 10; i < 30; ++i) expected.push_back(numberedKey("r", i));
    expected[10] = "r0020x";
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(range.pages(), 4);
  }
}

TEST_F(ClientTest, ARangeHoldsUnderAConcurrentWriterOnBothSidesOfIt) {
  // A writer adds and removes rows between the kept ones, in front of the
  // scan and behind it, for as long as the scan runs: every kept row comes
  // exactly once, in order, and the range ends with no error.
  ASSERT_TRUE(alice_.createNamespace(ns_));
  ASSERT_TRUE(alice_.createTable(ns_, "t"));
  constexpr int kKept = 3000;
  for (int first = 0; first < kKept; first += 1000) {
    std::vector<Record> batch;
    for (int i = first; i < first + 1000; ++i)
      batch.push_back(Record{i % 2 ? "b" : "a", numberedKey("k", i), "", {}});
    ASSERT_TRUE(alice_.addRows(ns_, "t", batch));
  }
  std::atomic<bool> scanning{true};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    Client client = clientFor("alice");
    for (int round = 0; scanning; ++round) {
      // "k0042~" sorts right after "k0042"; the rows of a round spread over the table.
      std::vector<Record> added;
      for (int i = round % 50; i < kKept; i += 50)
        added.push_back(Record{i % 2 ? "b" : "a", numberedKey("k", i) + "~" + std::to_string(round), "", {}});
      if (!client.addRows(ns_, "t", added)) return;
      for (const char* partition : {"a", "b"}) {
        std::vector<std::string> keys;
        for (const Record& row : added)
          if (row.partition == partition) keys.push_back(row.rowKey);
        if (!client.deleteRows(ns_, "t", partition, keys)) return;
      }
      ++writes;
    }
  });
  Scan whole;
  whole.pageSize = 20;
  RowRange range = alice_.rows(ns_, "t", whole);
  std::vector<std::string> kept;
  std::string last;
  bool ordered = true;
  for (const Record& row : range) {
    const std::string key = row.partition + "/" + row.rowKey;
    ordered = ordered && key > last;
    last = key;
    if (row.rowKey.find('~') == std::string::npos) kept.push_back(key);
  }
  scanning = false;
  writer.join();
  ASSERT_TRUE(range.ok()) << range.error().describe();
  EXPECT_TRUE(ordered) << "a row came twice or out of order";
  ASSERT_EQ(kept.size(), static_cast<std::size_t>(kKept));
  EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()).size(), kept.size());
  EXPECT_GT(writes.load(), 0) << "the writer never wrote during the scan";
}

}  // namespace
}  // namespace testing
}  // namespace vela
