// When a service with --auth required says how to make the first admin key:
// only while no admin key works, and never with a password it was given.
#include <gtest/gtest.h>

#include "app/KeysCommand.h"

namespace vela {
namespace server {
namespace {

auth::KeyRecord key(bool admin, std::optional<int64_t> revokedAt = std::nullopt,
                    std::optional<int64_t> expiresAt = std::nullopt) {
  auth::KeyRecord record;
  if (!admin) record.owner = "app1";
  record.revokedAt = revokedAt;
  record.scope.expiresAt = expiresAt;
  return record;
}

TEST(FirstAdminKeyAdviceTest, GivenOnlyWhileNoAdminKeyWorks) {
  const int64_t now = 1'800'000'000;
  const struct {
    const char* name;
    std::vector<auth::KeyRecord> keys;
    bool advised;
  } cases[] = {
      {"no key", {}, true},
      {"an owner's key only", {key(false)}, true},
      {"a revoked admin key", {key(true, now - 10)}, true},
      {"an expired admin key", {key(true, std::nullopt, now)}, true},
      {"a working admin key among others", {key(true, now - 10), key(false), key(true)}, false},
      {"an admin key that expires later", {key(true, std::nullopt, now + 1)}, false},
  };
  for (const auto& c : cases) {
    const std::string advice = firstAdminKeyAdvice(c.keys, now, "/srv/vela/store.db");
    EXPECT_EQ(!advice.empty(), c.advised) << c.name << ": " << advice;
  }
}

TEST(FirstAdminKeyAdviceTest, TheCommandNamesTheDatabaseButNoPassword) {
  const struct {
    const char* location;
    const char* command;
  } cases[] = {
      {"/srv/vela/store.db", "velatable-server keys create --db '/srv/vela/store.db' --admin"},
      {"/srv/it's.db", "velatable-server keys create --db '/srv/it'\\''s.db' --admin"},
      {"postgresql://vela@db1/vela", "--db 'postgresql://vela@db1/vela' --admin"},
      // The password stays with the operator.
      {"postgresql://vela:s3cret@db1/vela", "--db \"$VELA_DB\" --admin"},
      {"postgresql://db1/vela?password=s3cret", "--db \"$VELA_DB\" --admin"},
  };
  for (const auto& c : cases) {
    const std::string advice = firstAdminKeyAdvice({}, 0, c.location);
    EXPECT_NE(advice.find(c.command), std::string::npos) << advice;
    EXPECT_EQ(advice.find("s3cret"), std::string::npos) << advice;
  }
}

}  // namespace
}  // namespace server
}  // namespace vela
