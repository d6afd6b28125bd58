// The schema on a real PostgreSQL: made by whichever of several instances
// starting at once comes first, found by the others, and a database of a
// newer layout refused.
#include <gtest/gtest.h>

#include <thread>

#include "TestStore.h"
#include "storage/postgres/Schema.h"

namespace vela {
namespace server {
namespace pg {
namespace {

TEST(SchemaTest, InstancesStartingAtOnceShareOneSchemaAndOnePrefix) {
  const std::string uri = testing::storeFor(":memory:");
  constexpr int kInstances = 4;
  std::vector<std::string> prefixes(kInstances);
  std::vector<std::string> failures(kInstances);
  std::vector<std::thread> threads;
  for (int i = 0; i < kInstances; ++i) {
    threads.emplace_back([&, i] {
      try {
        ConnectionPool pool(uri, 1);
        prefixes[i] = prepareSchema(pool);
      } catch (const std::exception& error) {
        failures[i] = error.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kInstances; ++i) {
    EXPECT_EQ(failures[i], "") << "instance " << i;
    EXPECT_EQ(prefixes[i], prefixes[0]) << "instance " << i;
  }
  EXPECT_EQ(prefixes[0].size(), 16u);
  // A later start finds it all as it was.
  ConnectionPool pool(uri, 1);
  EXPECT_EQ(prepareSchema(pool), prefixes[0]);
}

TEST(SchemaTest, RefusesADatabaseOfANewerLayout) {
  const std::string uri = testing::storeFor(":memory:");
  ConnectionPool pool(uri, 1);
  prepareSchema(pool);
  pool.acquire()->execute("UPDATE settings SET value = '99' WHERE key = 'layout'");
  try {
    prepareSchema(pool);
    ADD_FAILURE() << "a newer layout was taken";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the database has layout 99, newer than this server's 2");
  }
}

}  // namespace
}  // namespace pg
}  // namespace server
}  // namespace vela
