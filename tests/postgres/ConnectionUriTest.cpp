#include <gtest/gtest.h>

#include "storage/postgres/ConnectionUri.h"

namespace vela {
namespace server {
namespace pg {
namespace {

TEST(ConnectionUriTest, MasksEveryPasswordAndNothingElse) {
  const struct {
    const char* uri;
    const char* masked;
  } cases[] = {
      {"postgresql://app:s3cret@db.example:5432/vela", "postgresql://app:***@db.example:5432/vela"},
      {"postgres://app:p@ss@db/vela", "postgres://app:***@db/vela"},  // '@' inside the password
      {"postgresql://app@db/vela?password=s3cret&sslmode=require",
       "postgresql://app@db/vela?password=***&sslmode=require"},
      {"postgresql://app:x@db/vela?sslmode=require&password=y",
       "postgresql://app:***@db/vela?sslmode=require&password=***"},
      {"postgresql://app@%2Ftmp%2Fpg:5432/vela", "postgresql://app@%2Ftmp%2Fpg:5432/vela"},
      {"postgresql:///vela?host=/tmp", "postgresql:///vela?host=/tmp"},
      {"postgresql://db", "postgresql://db"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskedUri(c.uri), c.masked) << c.uri;
}

TEST(ConnectionUriTest, TellsPostgresUrisFromFilePaths) {
  EXPECT_TRUE(isPostgresUri("postgresql://db/vela"));
  EXPECT_TRUE(isPostgresUri("postgres://db/vela"));
  EXPECT_FALSE(isPostgresUri("./postgres.db"));
  EXPECT_FALSE(isPostgresUri(":memory:"));
  EXPECT_FALSE(isPostgresUri("postgresql:/db"));
}

}  // namespace
}  // namespace pg
}  // namespace server
}  // namespace vela
