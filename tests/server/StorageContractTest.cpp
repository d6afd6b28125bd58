// What every backend of server/storage/Storage.h must do, as one suite
// parameterised by the backend: catalog calls, row calls, entity tags, scans
// over a partition or a whole table with positions, offsets and limits, the
// tool queries, the change counter, units that roll back alone and
// completions that throw. The store is opened as the server opens --db
// (storage/Database.h): a PostgreSQL run of the program (see
// tests/e2e/TestStore.h) tests PostgreSQL, any other SQLite.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <set>

#include "StorageWaiting.h"
#include "protocol/ServiceError.h"
#include "domain/StoredFields.h"
#include "TestStore.h"
#include "storage/Database.h"

namespace vela {
namespace server {
namespace {

// Holds a way to open a store, not a store, so each test starts on one of its own.
struct Backend {
  const char* name;
  std::function<std::unique_ptr<Storage>()> open;
};

// The test list names the parameter; the run decides which backend it is.
void PrintTo(const Backend&, std::ostream* out) { *out << "the run's backend"; }

std::vector<Backend> backends() {
  // The full qualification is needed: inside vela::server the plain name testing finds
  // vela::server::testing, not vela::testing. For the same reason gtest's names are written with a
  // leading :: in this file.
  return {{"the run's", [] { return openStorage(::vela::testing::storeFor(":memory:"), 2); }}};
}

// Gives each test a store with namespace ns and table t already made. The helpers hide the
// transactions: write() for one unit of work, read() for one value, putRows() and scanned() for
// rows as short key texts.
class StorageContractTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    storage_ = GetParam().open();
    write([&](WriteTransaction& w) {
      w.insertNamespace("ns", "owner");
      w.insertTable("ns", "t");
      // The id is looked up in the unit that made the table, so a transaction must see its own
      // inserts. Tests use table_ without further checks, which is why SetUp has to wait for this
      // unit.
      table_ = *w.tableId("ns", "t");
    });
  }

  void write(Storage::WriteWork work) { testing::writeAndWait(*storage_, std::move(work)); }

  // Result cannot be deduced from a lambda passed as a std::function, so callers spell it out, as
  // in read<bool>(...). It must be default-constructible, and the work has to be done by the time
  // storage_->read returns.
  template <typename Result>
  Result read(const std::function<Result(ReadTransaction&)>& work) {
    Result result{};
    storage_->read([&](ReadTransaction& r) { result = work(r); });
    return result;
  }

  // Writes all keys in one unit, in the order given. Each row gets the single field n with the
  // Long 1, and the filters of the counting test depend on that value.
  void putRows(const std::vector<std::pair<std::string, std::string>>& keys) {
    write([&](WriteTransaction& w) {
      for (const auto& key : keys)
        w.put({table_, key.first, key.second}, w.newEntityTag(),
              encodeStoredFields({{"n", Value(int64_t{1})}}), std::nullopt);
    });
  }

  // (partition, rowKey) of the scan, in the order it gives them.
  std::vector<std::string> scanned(const std::string* partition, ScanStart start, int64_t limit,
                                   const ScanFilter& filter = {}) {
    std::vector<std::string> keys;
    storage_->read([&](ReadTransaction& r) {
      // A null partition scans the whole table. The callback returns true for each row, so the
      // scan ends by its limit or for want of rows.
      r.scan({table_, partition, filter, std::move(start), limit}, [&](RowRecord&& row) {
        keys.push_back(row.partition + "/" + row.rowKey);
        return true;
      });
    });
    return keys;
  }

  std::unique_ptr<Storage> storage_;
  int64_t table_ = 0;
};

// Names sort by their bytes: Z (5A) comes before a (61), and é (C3 A9) after both. A backend that
// sorts by a language's rules would give another order. Namespace a belongs to somebody else, so
// it must be missing from the owner's list, while ns comes from SetUp.
TEST_P(StorageContractTest, CatalogCallsKeepOwnersNamesAndByteOrder) {
  write([](WriteTransaction& w) {
    w.insertNamespace("b", "owner");
    w.insertNamespace("\xC3\xA9", "owner");  // é sorts after every ASCII name
    w.insertNamespace("a", "other");
    w.insertTable("ns", "Z");
    w.insertTable("ns", "a");
  });
  EXPECT_EQ(read<std::vector<std::string>>([](ReadTransaction& r) { return r.namespacesOf("owner"); }),
            (std::vector<std::string>{"b", "ns", "\xC3\xA9"}));
  EXPECT_EQ(read<std::vector<std::string>>([](ReadTransaction& r) { return r.tableNames("ns"); }),
            (std::vector<std::string>{"Z", "a", "t"}));
  EXPECT_EQ(read<std::optional<std::string>>([](ReadTransaction& r) { return r.namespaceOwner("a"); }),
            std::optional<std::string>("other"));
  EXPECT_TRUE(read<bool>([](ReadTransaction& r) { return r.namespaceHasTables("ns"); }));
  EXPECT_FALSE(read<bool>([](ReadTransaction& r) { return r.namespaceHasTables("b"); }));
  write([](WriteTransaction& w) { w.deleteNamespace("b"); });
  EXPECT_FALSE(read<bool>([](ReadTransaction& r) { return r.namespaceOwner("b").has_value(); }));
}

TEST_P(StorageContractTest, RowCallsInsertPutReplaceAndRemove) {
  const std::string p = "p", k = "k";
  std::string firstTag, secondTag;
  write([&](WriteTransaction& w) {
    firstTag = w.newEntityTag();
    EXPECT_TRUE(w.insert({table_, p, k}, firstTag, R"({"a":1})", 7));
    EXPECT_FALSE(w.insert({table_, p, k}, w.newEntityTag(), R"({"a":2})", 8))
        << "a second insert finds the row and writes nothing";
    // Replaces the fields in the same unit that inserted the row, so the write must find a row
    // that is not yet committed. The later read then has to show {"a":3} with this tag; {"a":2}
    // came with the refused insert and must leave no trace.
    secondTag = w.newEntityTag();
    w.replaceFields({table_, p, k}, secondTag, R"({"a":3})");
  });
  EXPECT_NE(firstTag, secondTag);
  const auto row = read<std::optional<RowRecord>>([&](ReadTransaction& r) { return r.find({table_, p, k}); });
  ASSERT_TRUE(row);
  EXPECT_EQ(row->etag, secondTag);
  EXPECT_EQ(row->fieldsJson, R"({"a":3})");
  write([&](WriteTransaction& w) { w.remove({table_, p, k}); });
  EXPECT_FALSE(read<bool>([&](ReadTransaction& r) { return r.entityTag({table_, p, k}).has_value(); }));
}

TEST_P(StorageContractTest, EntityTagsNeverRepeat) {
  std::set<std::string> tags;
  // 20 units of 50 tags make 1000. Splitting them up checks that a new unit does not start again
  // at tags an earlier one gave out; insert().second turns false at the first repeat.
  for (int unit = 0; unit < 20; ++unit) {
    write([&](WriteTransaction& w) {
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(tags.insert(w.newEntityTag()).second);
    });
  }
}

TEST_P(StorageContractTest, ScansKeepKeyOrderAndStartWherePositionsSay) {
  // The keys go in unsorted, so the order that comes out cannot be the order of insertion.
  putRows({{"q", "1"}, {"p", "2"}, {"p", "1"}, {"r", "0"}, {"q", "0"}});
  const std::string p = "p";
  EXPECT_EQ(scanned(nullptr, {}, 100),
            (std::vector<std::string>{"p/1", "p/2", "q/0", "q/1", "r/0"}));
  EXPECT_EQ(scanned(&p, {}, 100), (std::vector<std::string>{"p/1", "p/2"}));
  ScanStart afterP2;
  afterP2.after = ScanStart::Position{"p", "2"};
  // The position itself is left out: after p/2 come q/0, q/1 and r/0, and the limit of 2 cuts off
  // the last.
  EXPECT_EQ(scanned(nullptr, afterP2, 2), (std::vector<std::string>{"q/0", "q/1"}))
      << "a position in one partition goes on in the next";
  // Position and offset add up: after q/0 the next row is q/1, the offset of 1 skips it, and r/0
  // remains.
  ScanStart afterQ0 = {ScanStart::Position{"q", "0"}, 1};
  EXPECT_EQ(scanned(nullptr, afterQ0, 100), (std::vector<std::string>{"r/0"}))
      << "past the position, then past the offset";
  ScanStart skipOne;
  skipOne.offset = 1;
  EXPECT_EQ(scanned(&p, skipOne, 100), (std::vector<std::string>{"p/2"}));
}

TEST_P(StorageContractTest, PartitionPagesStartAfterANameKeepToAPrefixAndStopAtTheLimit) {
  putRows({{"b", "1"}, {"a", "1"}, {"a", "2"}, {"a", "3"}, {"ab", "1"}, {"ac", "1"},
           {"\xC3\xA9", "1"}, {"a\xFF", "1"}, {"a\xFF\xFF", "1"}});
  // ac loses its only row and must vanish from the pages below instead of being listed with 0
  // rows.
  write([&](WriteTransaction& w) { w.remove({table_, "ac", "1"}); });
  // Puts a page into one text, such as "a=3 ab=1 ", with a space after each entry, so that names,
  // sizes and order are compared at once.
  const auto page = [&](std::optional<std::string> after, std::string prefix, int64_t limit) {
    std::string names;
    storage_->read([&](ReadTransaction& r) {
      for (const PartitionRows& size : r.partitions({table_, after, prefix, limit}))
        names += size.partition + "=" + std::to_string(size.rows) + " ";
    });
    return names;
  };
  // after is exclusive and works together with the prefix: after a with prefix a and limit 1 gives
  // ab. The names with FF test the upper end of a prefix range. For the prefix a\xFF, raising the
  // last byte is impossible because FF is the highest, so a backend needs another way to stop
  // before b.
  const struct {
    std::optional<std::string> after;
    std::string prefix;
    int64_t limit;
    std::string names;
  } cases[] = {
      {std::nullopt, "", 100, "a=3 ab=1 a\xFF=1 a\xFF\xFF=1 b=1 \xC3\xA9=1 "},
      {std::nullopt, "", 2, "a=3 ab=1 "},
      {std::string("ab"), "", 2, "a\xFF=1 a\xFF\xFF=1 "},
      {std::nullopt, "a", 100, "a=3 ab=1 a\xFF=1 a\xFF\xFF=1 "},
      {std::string("a"), "a", 1, "ab=1 "},
      {std::nullopt, "a\xFF", 100, "a\xFF=1 a\xFF\xFF=1 "},  // no name past the prefix
      {std::nullopt, "c", 100, ""},
      {std::string("\xC3\xA9"), "", 100, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page(c.after, c.prefix, c.limit), c.names)
        << "after " << c.after.value_or("(none)") << ", prefix " << c.prefix;
  }
}

TEST_P(StorageContractTest, CountsComeFromTheKeptSizesAndFilteredOnesStopAtTheirBudget) {
  putRows({{"b", "1"}, {"a", "1"}, {"a", "2"}, {"a", "3"}});
  // Gives the count as text, with a plus when the budget ran out before the rows did: "3+" means
  // at least three. The start value of -1 would show if the read never filled in a result.
  const auto count = [&](const std::string* partition, const ScanFilter& filter, int64_t budget) {
    RowCount counted{-1, false};
    storage_->read([&](ReadTransaction& r) { counted = r.countRows(table_, partition, filter, budget); });
    return std::to_string(counted.rows) + (counted.complete ? "" : "+");
  };
  // putRows gives each row n = 1, so the filter n > 1 fits no row and n = 1 fits all of them.
  ScanFilter none, all;
  none.filters.push_back({CompareOp::Greater, "n", Value(int64_t{1})});
  all.filters.push_back({CompareOp::Equal, "n", Value(int64_t{1})});
  const std::string a = "a", missing = "z";
  EXPECT_EQ(count(nullptr, {}, 1), "4") << "an unfiltered count has no budget";
  EXPECT_EQ(count(&a, {}, 1), "3");
  EXPECT_EQ(count(&missing, {}, 1), "0");
  EXPECT_EQ(count(&a, none, 100), "0");
  EXPECT_EQ(count(nullptr, all, 4), "4") << "the budget is spent, but no row is left";
  // Four rows fit and three may be looked at, so the count ends early. In the next line partition
  // a has three rows against a budget of 2.
  EXPECT_EQ(count(nullptr, all, 3), "3+");
  EXPECT_EQ(count(&a, all, 2), "2+");
  // Mixes calls that change the number of rows with calls that must not. Of a/1, a/2, a/3 and b/1,
  // the put replaces a/1, a/2 and b/1 go, and both removals of "never" find nothing. That leaves
  // a/1 and a/3, so 2 in the table and 2 in a; counting a replacement or a missing row would shift
  // these sums.
  write([&](WriteTransaction& w) {
    w.put({table_, a, "1"}, w.newEntityTag(), "{}", std::nullopt);  // replaces: no new row
    w.remove({table_, a, "2"});
    w.remove({table_, a, "never"});
    w.removeBatch(table_, "b", {"1", "never"});
  });
  EXPECT_EQ(count(nullptr, {}, 1), "2");
  EXPECT_EQ(count(&a, {}, 1), "2");
  const auto partitions =
      read<std::vector<PartitionRows>>([&](ReadTransaction& r) { return r.partitions({table_, {}, "", 10}); });
  ASSERT_EQ(partitions.size(), 1u) << "a partition whose last row went is no longer listed";
}

TEST_P(StorageContractTest, TheChangeCounterMovesWithEveryWriteAndNeverComesBack) {
  const auto counter = [&](int64_t table) {
    return read<int64_t>([&](ReadTransaction& r) { return r.changeCounter(table); });
  };
  // Collects each value seen so far, beginning with the one after SetUp. A repeat of any earlier
  // value fails, not only an unchanged counter.
  std::set<int64_t> seen{counter(table_)};
  const std::string p = "p", k = "k";
  // The order matters: the replacement and the removal need the row that the first unit puts
  // there.
  const std::vector<Storage::WriteWork> writes = {
      [&](WriteTransaction& w) { w.put({table_, p, k}, w.newEntityTag(), "{}", std::nullopt); },
      [&](WriteTransaction& w) { w.replaceFields({table_, p, k}, w.newEntityTag(), "{}"); },
      [&](WriteTransaction& w) { w.remove({table_, p, k}); },
  };
  for (const auto& work : writes) {
    write(work);
    EXPECT_TRUE(seen.insert(counter(table_)).second);
  }
  // Dropped and made again: an id the backend hands out again starts past
  // every value it had.
  write([&](WriteTransaction& w) {
    // The old table has to go first, as the new one takes the same name.
    w.deleteTable(table_);
    w.insertTable("ns", "t");
  });
  const int64_t again = read<int64_t>([](ReadTransaction& r) { return *r.tableId("ns", "t"); });
  // Backends may hand out a fresh id, and then there is nothing to compare. With the old id, the
  // counter must differ from all four values collected above.
  if (again == table_) {
    EXPECT_TRUE(seen.insert(counter(again)).second);
  }
}

TEST_P(StorageContractTest, AUnitThatThrowsLeavesNothingAndOthersCommit) {
  const std::string p = "p", kept = "kept", dropped = "dropped";
  std::promise<std::exception_ptr> refused;
  // Submitted without waiting, so the next unit can already be queued behind it; a backend that
  // commits several units together must undo this one alone. The lambdas refer to locals of the
  // test, which stay alive because the future is waited for below.
  storage_->submit(
      [&](WriteTransaction& w) {
        w.put({table_, p, dropped}, w.newEntityTag(), "{}", std::nullopt);
        throw ServiceError(ResultCode::RowExists, "no");
      },
      [&](std::exception_ptr error) { refused.set_value(error); });
  write([&](WriteTransaction& w) { w.put({table_, p, kept}, w.newEntityTag(), "{}", std::nullopt); });
  // Blocks until the completion has run, then checks that it was given an exception and not the
  // null pointer of a unit that succeeded.
  EXPECT_TRUE(refused.get_future().get());
  EXPECT_EQ(scanned(&p, {}, 10), (std::vector<std::string>{"p/kept"}));
}

TEST_P(StorageContractTest, ACompletionThatThrowsLeavesTheWritersRunning) {
  // More than any backend has writer threads: a writer that let one escape
  // would end the program.
  for (int i = 0; i < 16; ++i) {
    // The work itself succeeds and only its completion throws, after the unit is done. Nobody
    // waits for these 16 units.
    storage_->submit([](WriteTransaction&) {},
                     [](std::exception_ptr) { throw std::runtime_error("completion"); });
  }
  // Waits for a unit submitted after all of them, so it returns only if a writer is still there to
  // carry it out.
  putRows({{"p", "after"}});
  EXPECT_EQ(scanned(nullptr, {}, 10), (std::vector<std::string>{"p/after"}));
}

// One backend per run, under one name, so that CTest's list of the tests
// (made by a run without PostgreSQL) names the tests of the PostgreSQL run too.
INSTANTIATE_TEST_SUITE_P(Backends, StorageContractTest, ::testing::ValuesIn(backends()),
                         [](const auto&) { return std::string("backend"); });

}  // namespace
}  // namespace server
}  // namespace vela
