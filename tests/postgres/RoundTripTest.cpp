// The round trips of a unit on PostgreSQL: a batch of new rows, of updates
// or of keys to delete waits for the server at most twice (its catalog read,
// then its writes and counts together with the commit); a large batch of new
// rows, sent by COPY, twice more (COPY cannot join the commit's pipeline).
// A batch that finds a row existing still says which; rows written by COPY
// are counted and tagged as every other write's.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestStore.h"
#include "protocol/ServiceError.h"
#include "service/Operations.h"
#include "storage/postgres/PostgresTransactions.h"
#include "storage/postgres/Schema.h"
#include "storage/postgres/Transaction.h"

namespace vela {
namespace server {
namespace pg {
namespace {

std::string rowsBody(const std::string& firstKey, int count) {
  std::string body = R"({"owner":"o","rows":[)";
  for (int i = 0; i < count; ++i) {
    body += std::string(i ? "," : "") + R"({"partition":"p","rowKey":")" + firstKey +
            std::to_string(i) + R"(","etag":"","fields":[{"name":"n","type":1,"value":"1"}]})";
  }
  return body + "]}";
}

class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tags_.emplace(prepareSchema(pool_));
    transact(pool_, Access::ReadWrite, [&](Connection& connection) {
      PostgresWriteTransaction write(connection, *tags_, false);
      write.insertNamespace("ns", "o");
      write.insertTable("ns", "t");
    });
  }

  // The round trips of one run of work, optimistic or not; its error, if any.
  std::size_t roundTripsOf(const Storage::WriteWork& work, bool optimistic, std::string* error = nullptr) {
    const std::size_t before = pool_.acquire()->roundTrips();
    try {
      transact(pool_, Access::ReadWrite, [&](Connection& connection) {
        PostgresWriteTransaction write(connection, *tags_, optimistic);
        work(write);
        write.writeSizes();
      });
    } catch (const std::exception& thrown) {
      if (error) *error = thrown.what();
    }
    return pool_.acquire()->roundTrips() - before;
  }

  ConnectionPool pool_{testing::storeFor(":memory:"), 1};
  std::optional<EntityTags> tags_;
  const ServiceRequest request_{Operation::AddRows, "ns", "t", std::nullopt, "", std::nullopt};
};

TEST_F(RoundTripTest, ABatchWriteWaitsAFixedFewTimes) {
  // Prepares the statements and takes a block of tags.
  roundTripsOf(operations::addRows(request_, rowsBody("warm", 10)), true);
  roundTripsOf(operations::addRows(request_, rowsBody("warm-large", 1000)), true);
  const struct {
    const char* first;
    int rows;
    std::size_t most;
  } batches[] = {
      {"a", 100, 2},      // catalog read; the rows and counts with the commit
      {"big-", 1000, 4},  // catalog read; COPY's two; the counts with the commit
  };
  for (const auto& batch : batches) {
    EXPECT_LE(roundTripsOf(operations::addRows(request_, rowsBody(batch.first, batch.rows)), true),
              batch.most)
        << batch.rows;
  }
  const std::string keys = R"({"owner":"o","partition":"p","rowKeys":["a1","a2"]})";
  roundTripsOf(operations::deleteRows({Operation::DeleteRows, "ns", "t", std::nullopt, "", std::nullopt}, keys), true);
  // A delete's counts are taken in its own statement, which goes with the commit.
  EXPECT_LE(roundTripsOf(operations::deleteRows({Operation::DeleteRows, "ns", "t", std::nullopt, "", std::nullopt}, keys), true), 2u);
  // An update is sent with the commit, which fails if it did not update
  // every row; the careful run then says which row and why.
  const ServiceRequest update{Operation::UpdateRows, "ns", "t", std::string("o"), "owner=o", std::nullopt};
  // a10 forced or with a stale entity tag, a11 forced.
  const auto updating = [&](bool force) {
    const std::string first = force ? R"("etag":"*","force":1)" : R"("etag":"stale")";
    return R"({"owner":"o","condition":[{"partition":"p","rowKey":"a10",)" + first +
           R"(,"fields":[{"name":"n","type":1,"value":"2"}]},{"partition":"p","rowKey":"a11","etag":"*","force":1,"fields":[]}]})";
  };
  roundTripsOf(operations::updateRows(update, updating(true)), true);
  std::string error;
  EXPECT_LE(roundTripsOf(operations::updateRows(update, updating(true)), true, &error), 2u);
  EXPECT_EQ(error, "");
  std::string stale;
  roundTripsOf(operations::updateRows(update, updating(false)), true, &stale);
  EXPECT_NE(stale.find("not updated"), std::string::npos) << stale;
  std::string careful;
  roundTripsOf(operations::updateRows(update, updating(false)), false, &careful);
  EXPECT_EQ(careful, "row \"p\"/\"a10\": entity tag \"stale\" is not the stored one");
}

TEST_F(RoundTripTest, ABatchFindsItsNamespaceAndTableInOneLook) {
  // A table of another namespace, of another owner: the look must match both names.
  transact(pool_, Access::ReadWrite, [&](Connection& connection) {
    PostgresWriteTransaction write(connection, *tags_, false);
    write.insertNamespace("other", "someone");
    write.insertTable("other", "theirs");
  });
  const struct {
    const char* namespaceName;
    const char* tableName;
    const char* owner;
    std::string error;
  } cases[] = {
      {"missing", "t", "o", "namespace not found: \"missing\""},
      {"missing", "theirs", "someone", "namespace not found: \"missing\""},
      // Forbidden before "table not found": nothing is revealed.
      {"ns", "absent", "intruder", "forbidden"},
      {"other", "t", "o", "forbidden"},
      {"ns", "absent", "o", "table not found: \"absent\""},
      {"ns", "theirs", "o", "table not found: \"theirs\""},
      {"other", "theirs", "someone", ""},
      {"ns", "t", "o", ""},
  };
  for (const auto& c : cases) {
    const std::string body = std::string(R"({"owner":")") + c.owner +
                             R"(","rows":[{"partition":"p","rowKey":"look","etag":"","fields":[]}]})";
    const ServiceRequest request{Operation::AddRows, c.namespaceName, c.tableName, std::nullopt, "",
                                 std::nullopt};
    std::string error;
    roundTripsOf(operations::addRows(request, body), true, &error);
    EXPECT_EQ(error, c.error) << c.namespaceName << "/" << c.tableName << " by " << c.owner;
  }
}

TEST_F(RoundTripTest, ARowThatExistsIsFoundByTheCarefulRun) {
  // A small batch's rows go with the commit, a large one's by COPY.
  for (const int rows : {5, 1000}) {
    const std::string first = "b" + std::to_string(rows) + "-";
    roundTripsOf(operations::addRows(request_, rowsBody(first, rows)), true);
    std::string optimistic, careful;
    roundTripsOf(operations::addRows(request_, rowsBody(first, rows)), true, &optimistic);
    EXPECT_NE(optimistic.find("duplicate key"), std::string::npos) << optimistic;
    roundTripsOf(operations::addRows(request_, rowsBody(first, rows)), false, &careful);
    EXPECT_EQ(careful, "row \"p\"/\"" + first + "0\" exists");
  }
}

TEST_F(RoundTripTest, EveryBatchIsCountedInItsPartitionAndTable) {
  // The partition's count and the table's, as a count of rows reads them.
  const auto counts = [&] {
    std::pair<int64_t, int64_t> kept;
    transact(pool_, Access::ReadOnlySnapshot, [&](Connection& connection) {
      PostgresReadTransaction read(connection, false);
      const int64_t table = *read.tableId("ns", "t");
      const std::string partition = "p";
      kept = {read.countRows(table, &partition, ScanFilter{}, 0).rows,
              read.countRows(table, nullptr, ScanFilter{}, 0).rows};
    });
    return kept;
  };
  // Below and above the size that goes by COPY; a refused batch counts nothing.
  for (const int rows : {10, 1000}) {
    const std::string first = "counted" + std::to_string(rows) + "-";
    const auto before = counts();
    roundTripsOf(operations::addRows(request_, rowsBody(first, rows)), true);
    EXPECT_EQ(counts(), std::make_pair(before.first + rows, before.second + rows)) << rows;
    std::string refused;
    roundTripsOf(operations::addRows(request_, rowsBody(first, rows)), true, &refused);
    EXPECT_NE(refused, "") << rows;
    EXPECT_EQ(counts(), std::make_pair(before.first + rows, before.second + rows)) << rows;
  }
}

TEST_F(RoundTripTest, TagsOfACopiedBatchAreTheDatabasesOwnForm) {
  // The database's to_hex beside ours, over the values' whole range.
  const int64_t values[] = {0, 1, 15, 16, 255, 4096, int64_t{1} << 32, INT64_MAX, -1, INT64_MIN};
  for (const int64_t value : values) {
    std::string ours;
    tags_->tagOf(value, ours);
    const Result theirs = pool_.acquire()->run("SELECT $1 || '-' || to_hex($2::bigint)",
                                               Params().text(tags_->prefix()).int64(value));
    EXPECT_EQ(ours, theirs.string(0, 0)) << value;
  }
  // Every row of the copied batches has a tag of its own; the small batch's
  // statement makes its tags in the database, and none meets a copied one.
  roundTripsOf(operations::addRows(request_, rowsBody("copied-a", 1000)), true);
  roundTripsOf(operations::addRows(request_, rowsBody("copied-b", 1000)), true);
  roundTripsOf(operations::addRows(request_, rowsBody("small-", 10)), true);
  const Result tags = pool_.acquire()->run(
      "SELECT count(*), count(DISTINCT etag), count(*) FILTER (WHERE etag LIKE $1 || '-%') FROM "
      "table_rows WHERE row_key LIKE 'copied-%' OR row_key LIKE 'small-%'",
      Params().text(tags_->prefix()));
  EXPECT_EQ(tags.integer(0, 0), 2010);
  EXPECT_EQ(tags.integer(0, 1), 2010);
  EXPECT_EQ(tags.integer(0, 2), 2010);
}

TEST_F(RoundTripTest, TagBlocksOfTwoInstancesNeverMeet) {
  // Two instances' tags, taken in turns, each take spanning blocks; and the
  // values that the other writes' statements take meanwhile.
  EntityTags one(tags_->prefix()), other(tags_->prefix());
  std::vector<int64_t> all;
  ConnectionPool::Lease connection = pool_.acquire();
  for (int turn = 0; turn < 4; ++turn) {
    for (EntityTags* tags : {&one, &other}) {
      const std::vector<int64_t> taken = tags->take(*connection, EntityTags::kBlock / 2 + 3);
      all.insert(all.end(), taken.begin(), taken.end());
    }
    all.push_back(connection->run("SELECT nextval('etag_counter')").integer(0, 0));
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
}  // namespace pg
}  // namespace server
}  // namespace vela
