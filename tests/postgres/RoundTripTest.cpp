// The round trips of a unit on PostgreSQL: a batch of new rows, of updates
// or of keys to delete waits for the server at most three times (its catalog reads,
// then its writes and counts together with the commit), and a batch that
// finds a row existing still says which.
#include <gtest/gtest.h>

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
    prefix_ = prepareSchema(pool_);
    transact(pool_, Access::ReadWrite, [&](Connection& connection) {
      PostgresWriteTransaction write(connection, prefix_, false);
      write.insertNamespace("ns", "o");
      write.insertTable("ns", "t");
    });
  }

  // The round trips of one run of work, optimistic or not; its error, if any.
  std::size_t roundTripsOf(const Storage::WriteWork& work, bool optimistic, std::string* error = nullptr) {
    const std::size_t before = pool_.acquire()->roundTrips();
    try {
      transact(pool_, Access::ReadWrite, [&](Connection& connection) {
        PostgresWriteTransaction write(connection, prefix_, optimistic);
        work(write);
        write.writeSizes();
      });
    } catch (const std::exception& thrown) {
      if (error) *error = thrown.what();
    }
    return pool_.acquire()->roundTrips() - before;
  }

  ConnectionPool pool_{testing::storeFor(":memory:"), 1};
  std::string prefix_;
  const ServiceRequest request_{Operation::AddRows, "ns", "t", std::nullopt, "", std::nullopt};
};

TEST_F(RoundTripTest, ABatchWriteWaitsAtMostThreeTimes) {
  roundTripsOf(operations::addRows(request_, rowsBody("warm", 10)), true);  // prepares the statements
  EXPECT_LE(roundTripsOf(operations::addRows(request_, rowsBody("a", 1000)), true), 3u);
  const std::string keys = R"({"owner":"o","partition":"p","rowKeys":["a1","a2"]})";
  roundTripsOf(operations::deleteRows({Operation::DeleteRows, "ns", "t", std::nullopt, "", std::nullopt}, keys), true);
  // A delete's counts are taken in its own statement, which goes with the commit.
  EXPECT_LE(roundTripsOf(operations::deleteRows({Operation::DeleteRows, "ns", "t", std::nullopt, "", std::nullopt}, keys), true), 3u);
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
  EXPECT_LE(roundTripsOf(operations::updateRows(update, updating(true)), true, &error), 3u);
  EXPECT_EQ(error, "");
  std::string stale;
  roundTripsOf(operations::updateRows(update, updating(false)), true, &stale);
  EXPECT_NE(stale.find("not updated"), std::string::npos) << stale;
  std::string careful;
  roundTripsOf(operations::updateRows(update, updating(false)), false, &careful);
  EXPECT_EQ(careful, "row \"p\"/\"a10\": entity tag \"stale\" is not the stored one");
}

TEST_F(RoundTripTest, ARowThatExistsIsFoundByTheCarefulRun) {
  roundTripsOf(operations::addRows(request_, rowsBody("b", 5)), true);
  std::string optimistic, careful;
  roundTripsOf(operations::addRows(request_, rowsBody("b", 5)), true, &optimistic);
  EXPECT_NE(optimistic.find("duplicate key"), std::string::npos) << optimistic;
  roundTripsOf(operations::addRows(request_, rowsBody("b", 5)), false, &careful);
  EXPECT_EQ(careful, "row \"p\"/\"b0\" exists");
}

}  // namespace
}  // namespace pg
}  // namespace server
}  // namespace vela
