// What both key stores keep and give back, on the run's backend (SQLite
// key file, or the database of a ".postgres" or ".rados" run), and that a
// second store on the same database sees the first's changes.
#include <gtest/gtest.h>

#include "TemporaryDirectory.h"
#include "TestStore.h"
#include "auth/Authenticator.h"
#include "auth/KeySecret.h"
#include "storage/keys/KeyStore.h"
#ifdef VELA_TESTS_ON_POSTGRESQL
#include "storage/postgres/Connection.h"
#endif

#include <chrono>
#include <functional>
#include <thread>

namespace vela {
namespace server {
namespace auth {
namespace {

class KeyStoreTest : public ::testing::Test {
 protected:
  std::string database() {
    if (::vela::testing::onPostgres() || ::vela::testing::onRados()) {
      if (uri_.empty()) uri_ = ::vela::testing::storeFor(":memory:");
      return uri_;
    }
    return directory_.file("service.db");
  }

  ::vela::testing::TemporaryDirectory directory_;
  std::string uri_;
};

TEST_F(KeyStoreTest, KeepsEveryPartOfAKeyAndItsRevocation) {
  const std::string db = database();
  std::unique_ptr<KeyStore> store = openKeyStore(db);
  KeyScope scope;
  scope.readOnly = true;
  scope.namespaces = {"sales", std::string("h\0r", 3), "\xc3\xa9t\xc3\xa9"};
  scope.expiresAt = 1'900'000'000;
  const NewKey owned = makeKey(std::string("app\0""1 ", 5), scope, 1'800'000'000);
  const NewKey admin = makeKey(std::nullopt, {}, 1'800'000'001);
  store->add(owned.record);
  store->add(admin.record);

  // A second store on the same database: another instance, or the tool.
  std::unique_ptr<KeyStore> other = openKeyStore(db);
  const std::optional<KeyRecord> found = other->find(owned.record.id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->secretHash, owned.record.secretHash);
  EXPECT_EQ(found->owner, std::string("app\0""1 ", 5));
  EXPECT_TRUE(found->scope.readOnly);
  EXPECT_EQ(found->scope.namespaces, scope.namespaces);
  EXPECT_EQ(found->scope.expiresAt, 1'900'000'000);
  EXPECT_EQ(found->createdAt, 1'800'000'000);
  EXPECT_FALSE(found->revokedAt);
  const std::optional<KeyRecord> foundAdmin = other->find(admin.record.id);
  ASSERT_TRUE(foundAdmin);
  EXPECT_TRUE(foundAdmin->isAdmin());
  EXPECT_FALSE(foundAdmin->scope.expiresAt);
  EXPECT_FALSE(other->find("0000000000000000"));

  EXPECT_TRUE(other->revoke(owned.record.id, 1'800'000'100));
  EXPECT_TRUE(store->revoke(owned.record.id, 1'800'000'200));
  EXPECT_FALSE(store->revoke("0000000000000000", 1'800'000'200));
  EXPECT_EQ(store->find(owned.record.id)->revokedAt, 1'800'000'100);

  const std::vector<KeyRecord> all = store->all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, owned.record.id);
  EXPECT_EQ(all[1].id, admin.record.id);
}

// created_at is kept in seconds: keys made within one are listed in the
// order they were made all the same, not in the order of their random ids.
TEST_F(KeyStoreTest, KeysMadeWithinOneSecondAreListedInTheOrderMade) {
  const std::string db = database();
#ifdef VELA_TESTS_ON_POSTGRESQL
  if (::vela::testing::onPostgres()) {
    // The table as an older build made it, with a key in it already.
    pg::Connection old(db);
    old.execute(
        "CREATE TABLE api_keys (id TEXT PRIMARY KEY, secret_hash TEXT NOT NULL, kind TEXT NOT "
        "NULL, owner BYTEA NOT NULL, read_only BIGINT NOT NULL, namespaces TEXT NOT NULL, "
        "expires_at BIGINT NOT NULL, created_at BIGINT NOT NULL, revoked_at BIGINT NOT NULL)");
    old.execute(
        "INSERT INTO api_keys VALUES ('0000000000000001', 'ab', 'admin', '', 0, '[]', 0, "
        "1799999999, 0)");
  }
#endif
  std::unique_ptr<KeyStore> store = openKeyStore(db);
  std::vector<std::string> made;
  for (int i = 0; i < 20; ++i) {
    const NewKey key = makeKey("app" + std::to_string(i), {}, 1'800'000'000);
    store->add(key.record);
    made.push_back(key.record.id);
  }
  std::vector<std::string> listed;
  for (const KeyRecord& key : openKeyStore(db)->all()) {
    if (key.id != "0000000000000001") listed.push_back(key.id);
  }
  EXPECT_EQ(listed, made);
  if (::vela::testing::onPostgres()) {
    EXPECT_TRUE(store->find("0000000000000001")) << "the key of the older build is still read";
  }
}

// Two instances on one database, the first watching the key ids in the
// background: a key the second makes is admitted by the first within the
// refresh, guesses at new ids cost the first's store no lookup, and a
// revocation through the second is refused by the first within the cache
// bound.
TEST_F(KeyStoreTest, AnInstanceWatchingTheIdsSeesKeysMadeElsewhereAndAsksNothingForGuesses) {
  using namespace std::chrono_literals;
  const std::string db = database();
  std::unique_ptr<KeyStore> store = openKeyStore(db);
  std::unique_ptr<KeyStore> other = openKeyStore(db);
  Authenticator authenticator(*store);
  authenticator.watchKeyIds();
  const std::string scan = "/thirdtable/table/sales/t/data";
  int address = 0;
  const auto check = [&](const std::string& key) {
    const std::string header = "Bearer " + key;
    const std::string_view value = header;
    const std::string from = "10.3." + std::to_string(++address % 250) + ".1";
    return authenticator.check("POST", scan, &value, [&from] { return from; });
  };
  const auto guess = [&] {
    return check("vk_" + makeKey(std::string("x"), {}, 0).record.id + "_" + std::string(64, '5'));
  };
  // Waits up to `bound` for `done`, saying how long it took.
  const auto within = [](std::chrono::seconds bound, const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
      if (std::chrono::steady_clock::now() - start > bound) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  };
  const auto admitted = [&](const std::string& key) {
    return std::holds_alternative<Admitted>(check(key));
  };

  // The first read of the ids done: a guess costs no lookup.
  ASSERT_TRUE(within(5s, [&] {
    const uint64_t lookups = store->lookups();
    guess();
    return store->lookups() == lookups;
  }));
  const NewKey made = makeKey(std::string("app1"), {}, epochSecondsNow() - 10);
  other->add(made.record);
  const auto madeAt = std::chrono::steady_clock::now();
  EXPECT_TRUE(within(5s, [&] { return admitted(made.text); })) << "a key made elsewhere";
  EXPECT_LT(std::chrono::steady_clock::now() - madeAt, KeyCache::kIdsRefresh + 2s);

  const uint64_t lookups = store->lookups();
  for (int i = 0; i < 500; ++i) {
    const auto refused = guess();
    ASSERT_TRUE(std::holds_alternative<Refusal>(refused));
    EXPECT_EQ(std::get<Refusal>(refused).status, 401);
  }
  EXPECT_EQ(store->lookups(), lookups) << "new unknown ids asked the database";

  ASSERT_TRUE(other->revoke(made.record.id, epochSecondsNow()));
  EXPECT_TRUE(within(KeyCache::kFresh + 3s, [&] {
    const auto refused = check(made.text);
    return std::holds_alternative<Refusal>(refused) &&
           std::get<Refusal>(refused).message == "the key is revoked";
  })) << "a key revoked elsewhere";
}

TEST_F(KeyStoreTest, AThrowAwayDatabaseHoldsNoKeys) {
  if (::vela::testing::onPostgres()) GTEST_SKIP() << "a URI always names a lasting database";
  EXPECT_THROW(openKeyStore(":memory:"), std::runtime_error);
}

}  // namespace
}  // namespace auth
}  // namespace server
}  // namespace vela
