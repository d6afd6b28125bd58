// The whole decision for a request, on a real key store (a SQLite key file):
// which keys are let through, what the refusals say, how long a revocation
// takes to be seen, and the limit on failed attempts.
#include <gtest/gtest.h>

#include "TemporaryDirectory.h"
#include "auth/Authenticator.h"
#include "auth/KeySecret.h"
#include "storage/sqlite/SqliteKeyStore.h"

namespace vela {
namespace server {
namespace auth {
namespace {

using namespace std::chrono_literals;
using Clock = Authenticator::Clock;

// Wall-clock seconds, for the creation, expiry and revocation times of keys. The age of cache
// entries and the refill of attempts run on Clock instead, so the tests can move one without the
// other.
constexpr int64_t kNow = 1'800'000'000;
constexpr char kScan[] = "/thirdtable/table/sales/t/data";

// The real SQLite key store, counting its lookups.
class CountingStore : public KeyStore {
 public:
  explicit CountingStore(const std::string& path) : store_(path) {}
  void add(const KeyRecord& key) override { store_.add(key); }
  std::optional<KeyRecord> find(const std::string& id) override {
    ++finds;
    return store_.find(id);
  }
  std::vector<KeyRecord> all() override { return store_.all(); }
  bool revoke(const std::string& id, int64_t at) override { return store_.revoke(id, at); }
  std::vector<std::string> ids() override { return store_.ids(); }
  std::string idsMarker() override { return store_.idsMarker(); }
  int finds = 0;

 private:
  SqliteKeyStore store_;
};

class AuthenticatorTest : public ::testing::Test {
 protected:
  // Puts the record straight into the store, so the authenticator first meets the key when a
  // request brings it. The returned text is the one place where the test has the secret.
  std::string make(std::optional<std::string> owner, KeyScope scope = {}) {
    NewKey made = makeKey(std::move(owner), std::move(scope), kNow - 10);
    store_.add(made.record);
    return made.text;
  }

  // Time is passed in and not read, so a test moves through the cache bound or a refill by adding
  // to start_, without sleeping. The wall clock stays at kNow for all calls.
  std::variant<Admitted, Refusal> check(const std::optional<std::string>& header,
                                        Clock::time_point at, const char* target = kScan,
                                        const std::string& address = "10.0.0.1") {
    std::string_view value;
    if (header) value = *header;
    // A missing header is a null pointer, which keeps it apart from a header that is present but
    // empty. The view and the address refer to arguments of this function, which outlive the call.
    return authenticator_.check("POST", target, header ? &value : nullptr,
                                [&address] { return address; }, at, kNow);
  }

  // The check cannot be fatal in a function that returns a value. An admitted request therefore
  // yields an empty Refusal, and the caller's comparisons fail instead of std::get throwing.
  static Refusal refusalOf(const std::variant<Admitted, Refusal>& outcome) {
    EXPECT_TRUE(std::holds_alternative<Refusal>(outcome));
    return std::holds_alternative<Refusal>(outcome) ? std::get<Refusal>(outcome) : Refusal{};
  }

  // Dereferences the parse result unchecked, so it is for whole keys as make returns them, not for
  // the damaged ones.
  static std::string idOf(const std::string& key) { return parseKeyText(key)->id; }

  ::vela::testing::TemporaryDirectory directory_;
  CountingStore store_{directory_.file("db.keys")};
  Authenticator authenticator_{store_};
  Clock::time_point start_ = Clock::now();
};

TEST_F(AuthenticatorTest, AKeyInForceIsAdmittedWithItsRecord) {
  const std::string key = make(std::string("app1"));
  const auto outcome = check("Bearer " + key, start_);
  ASSERT_TRUE(std::holds_alternative<Admitted>(outcome));
  ASSERT_TRUE(std::get<Admitted>(outcome).key);
  EXPECT_EQ(std::get<Admitted>(outcome).key->owner, "app1");
  // The health check asks for none.
  EXPECT_TRUE(std::holds_alternative<Admitted>(check(std::nullopt, start_, "/__admin/health")));
}

TEST_F(AuthenticatorTest, EveryKeyNotInForceIsRefusedWith401SayingWhy) {
  const std::string known = make(std::string("app1"));
  const std::string revoked = make(std::string("app1"));
  // Done before the key's first use, so no cached entry can hide the revocation; the delay after a
  // use has its own test.
  store_.revoke(idOf(revoked), kNow - 5);
  KeyScope expiring;
  expiring.expiresAt = kNow - 1;
  const std::string expired = make(std::string("app1"), expiring);
  std::string wrongSecret = known;
  wrongSecret.back() = wrongSecret.back() == 'a' ? 'b' : 'a';
  // Made but never added to the store: well formed, with an id the store does not have.
  const std::string unknown = makeKey(std::string("app1"), {}, kNow).text;

  // The key cut to 40 characters keeps its id but only 20 of the 64 characters of its secret, so
  // it is refused for its form. Unknown and wrongSecret are complete and share one message.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "carries no key"},
      {"Token " + known, "is not \"Bearer <key>\""},
      {"Bearer " + known.substr(0, 40), "the key is malformed"},
      {"Bearer " + unknown, "the key is unknown or its secret is wrong"},
      {"Bearer " + wrongSecret, "the key is unknown or its secret is wrong"},
      {"Bearer " + revoked, "the key is revoked"},
      {"Bearer " + expired, "the key expired at "},
  };
  int address = 0;
  for (const auto& [header, says] : cases) {
    // Each from its own address, so that the limit stays out of the way.
    const Refusal refusal =
        refusalOf(check(header, start_, kScan, "10.1.0." + std::to_string(++address)));
    EXPECT_EQ(refusal.status, 401u) << says;
    EXPECT_EQ(refusal.code, ResultCode::Unauthorized) << says;
    EXPECT_NE(refusal.message.find(says), std::string::npos) << refusal.message;
    if (header) {
      // The refusal must not repeat the key. "Bearer " is 7 characters, so substr(7) is the key
      // itself; after "Token ", which is 6, it is the key without its first letter.
      EXPECT_EQ(refusal.message.find(header->substr(7)), std::string::npos);
    }
  }
}

TEST_F(AuthenticatorTest, ARevocationIsSeenWithinTheCacheBound) {
  const std::string key = make(std::string("app1"));
  // Brings the key into the cache, without which the admission one second after the revocation
  // would not happen.
  ASSERT_TRUE(std::holds_alternative<Admitted>(check("Bearer " + key, start_)));
  // Goes to the store behind the authenticator's back, as another instance or the tool would do,
  // so the cached entry is not told.
  store_.revoke(idOf(key), kNow);
  // Until the entry is stale the instance still admits the key: that is the
  // documented bound, not a grace for longer.
  EXPECT_TRUE(std::holds_alternative<Admitted>(check("Bearer " + key, start_ + 1s)));
  // An entry exactly kFresh old already counts as stale and is read again, so the bound itself is
  // the first moment of refusal.
  EXPECT_EQ(refusalOf(check("Bearer " + key, start_ + KeyCache::kFresh)).message,
            "the key is revoked");
}

TEST_F(AuthenticatorTest, AnAddressOutOfAttemptsHears429ButItsValidKeysStillWork) {
  const std::string key = make(std::string("app1"));
  const std::string unknown = "Bearer " + makeKey(std::string("app1"), {}, kNow).text;
  // Gets the valid key cached before the attempts run out, as for a client already at work from
  // this address.
  ASSERT_TRUE(std::holds_alternative<Admitted>(check("Bearer " + key, start_)));
  // All at the same instant, so no attempt is given back in between and exactly kBurst failures
  // still hear 401.
  for (int i = 0; i < FailedAttempts::kBurst; ++i)
    EXPECT_EQ(refusalOf(check(unknown, start_)).status, 401u) << i;

  // An unknown key, a malformed one and none at all: once the attempts are used up, each hears 429
  // in place of the 401 it would otherwise get.
  for (const std::optional<std::string>& header : {std::optional<std::string>(unknown),
                                                   std::optional<std::string>("Bearer x"),
                                                   std::optional<std::string>()}) {
    const Refusal limited = refusalOf(check(header, start_));
    EXPECT_EQ(limited.status, 429u);
    EXPECT_EQ(limited.code, ResultCode::TooManyAttempts);
    EXPECT_EQ(limited.retryAfter, FailedAttempts::kRefill);
    EXPECT_NE(limited.message.find("try again in 6 s"), std::string::npos) << limited.message;
  }
  EXPECT_TRUE(std::holds_alternative<Admitted>(check("Bearer " + key, start_ + 1s)));
  // Read again once stale: a key in use is not held back by its address.
  EXPECT_TRUE(std::holds_alternative<Admitted>(check("Bearer " + key, start_ + 3s)));
  EXPECT_EQ(refusalOf(check(unknown, start_, kScan, "10.0.0.2")).status, 401u);
  // One refill period later an attempt is back: the unknown key hears 401 again, not 429.
  EXPECT_EQ(refusalOf(check(unknown, start_ + FailedAttempts::kRefill)).status, 401u);
}

TEST_F(AuthenticatorTest, AValidKeyIsServedWhateverItsAddressDidEvenOnItsFirstUse) {
  // Made before the guesses but never used since the instance started, and
  // made after them: neither was ever cached.
  const std::string unused = make(std::string("app1"));
  const std::string unknown = "Bearer " + makeKey(std::string("app1"), {}, kNow).text;
  for (int i = 0; i <= FailedAttempts::kBurst; ++i) check(unknown, start_, kScan, "2001:db8::1");
  ASSERT_EQ(refusalOf(check(unknown, start_, kScan, "2001:db8::2")).status, 429u);
  const std::string made = make(std::string("app1"));
  for (const std::string* key : {&unused, &made}) {
    const auto outcome = check("Bearer " + *key, start_ + 1s, kScan, "2001:db8::3");
    ASSERT_TRUE(std::holds_alternative<Admitted>(outcome)) << refusalOf(outcome).message;
  }
  // Its wrong secret is still a failure of the blocked address.
  std::string wrong = made;
  wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
  EXPECT_EQ(refusalOf(check("Bearer " + wrong, start_ + 1s, kScan, "2001:db8::3")).status, 429u);
}

TEST_F(AuthenticatorTest, AnUnknownIdIsLookedUpOncePerCacheBoundAndACreatedKeyWorksAtOnce) {
  const std::string unknown = makeKey(std::string("app1"), {}, kNow).text;
  for (int i = 0; i < 3 * FailedAttempts::kBurst; ++i)
    check("Bearer " + unknown, start_, kScan, "10.0.0." + std::to_string(i));
  EXPECT_EQ(store_.finds, 1) << "guesses at one id cost one query";
  check("Bearer " + unknown, start_ + KeyCache::kFresh, kScan, "10.0.1.1");
  EXPECT_EQ(store_.finds, 2) << "and one more once the bound has passed";
  // Malformed keys, of odd lengths among them, cost none.
  for (const std::string& bad : {unknown.substr(0, unknown.size() - 1), unknown + "0",
                                 "vk_" + idOf(unknown) + "_", unknown.substr(0, 19)}) {
    EXPECT_EQ(refusalOf(check("Bearer " + bad, start_, kScan, "10.0.2.1")).message,
              "the key is malformed: a key reads vk_<id>_<secret>")
        << bad;
  }
  EXPECT_EQ(store_.finds, 2);

  // A key whose id this instance took for unknown a moment ago works as
  // soon as it is made here.
  NewKey made = makeKey(std::string("app1"), {}, kNow - 10);
  const auto early = start_ + 10s;
  check("Bearer " + made.text, early, kScan, "10.0.3.1");
  store_.add(made.record);
  EXPECT_FALSE(std::holds_alternative<Admitted>(check("Bearer " + made.text, early, kScan, "10.0.3.2")))
      << "made behind the instance's back: unknown until the bound passes";
  authenticator_.created(made.record.id);
  EXPECT_TRUE(std::holds_alternative<Admitted>(check("Bearer " + made.text, early, kScan, "10.0.3.3")));
}

// A guesser of many ids cannot grow the list without bound: past its size
// the oldest half is forgotten (their next try costs a lookup again) and the
// latest ids are still answered from memory.
TEST_F(AuthenticatorTest, TheUnknownIdsRememberedAreBoundedAndTheOldestGoFirst) {
  KeyCache cache(store_);
  const auto idOfNumber = [](std::size_t n) {
    char text[17];
    std::snprintf(text, sizeof text, "%016zx", n);
    return std::string(text);
  };
  for (std::size_t n = 0; n <= KeyCache::kUnknown; ++n) cache.load(idOfNumber(n), start_);
  EXPECT_EQ(cache.fresh(idOfNumber(0), start_).seen, KeyCache::Seen::NotLately);
  EXPECT_EQ(cache.fresh(idOfNumber(KeyCache::kUnknown / 2 - 1), start_).seen,
            KeyCache::Seen::NotLately);
  EXPECT_EQ(cache.fresh(idOfNumber(KeyCache::kUnknown / 2 + 1), start_).seen,
            KeyCache::Seen::Unknown);
  EXPECT_EQ(cache.fresh(idOfNumber(KeyCache::kUnknown), start_).seen, KeyCache::Seen::Unknown);
  // Stale ones leave as new ones come.
  cache.load(idOfNumber(KeyCache::kUnknown + 1), start_ + KeyCache::kFresh);
  EXPECT_EQ(cache.fresh(idOfNumber(KeyCache::kUnknown), start_ + KeyCache::kFresh).seen,
            KeyCache::Seen::NotLately);
  EXPECT_EQ(cache.fresh(idOfNumber(KeyCache::kUnknown + 1), start_ + KeyCache::kFresh).seen,
            KeyCache::Seen::Unknown);
}

// With the set of ids watched, a guess costs no lookup whatever id it
// tries; a key made here works at once, one made elsewhere once the set was
// read again, and a set too old to trust sends lookups to the store again.
TEST_F(AuthenticatorTest, WithTheIdsWatchedGuessesCostNoLookupAndNewKeysWorkOnceSeen) {
  const std::string known = make(std::string("app1"));
  authenticator_.refreshKeyIds(start_);
  const int before = store_.finds;
  for (int i = 0; i < 300; ++i) {
    const std::string guess = "vk_" + std::string(12, 'a') + std::to_string(1000 + i) + "_" +
                              std::string(64, '5');
    const Refusal refusal = refusalOf(check("Bearer " + guess, start_ + 1ms, kScan,
                                            "10.1." + std::to_string(i % 250) + ".1"));
    EXPECT_EQ(refusal.status, 401);
    EXPECT_EQ(refusal.message, "the key is unknown or its secret is wrong");
  }
  EXPECT_EQ(store_.finds, before) << "a new unknown id asked the store";
  EXPECT_TRUE(std::holds_alternative<Admitted>(check("Bearer " + known, start_ + 2ms)));
  EXPECT_EQ(store_.finds, before + 1) << "a known id is read once";

  // Made in the store behind this instance's back: unknown until read.
  const std::string elsewhere = make(std::string("app1"));
  refusalOf(check("Bearer " + elsewhere, start_ + 3ms, kScan, "10.2.0.1"));
  authenticator_.refreshKeyIds(start_ + 1s);
  EXPECT_TRUE(std::holds_alternative<Admitted>(check("Bearer " + elsewhere, start_ + 1s)));
  // Made through this instance: at once.
  const std::string here = make(std::string("app1"));
  authenticator_.created(idOf(here));
  EXPECT_TRUE(std::holds_alternative<Admitted>(check("Bearer " + here, start_ + 1s)));

  // No read for the bound (the store unreachable): the store is asked.
  const std::string unseen = make(std::string("app1"));
  const auto stale = start_ + 1s + KeyCache::kIdsBound;
  const int atStale = store_.finds;
  EXPECT_TRUE(std::holds_alternative<Admitted>(check("Bearer " + unseen, stale)));
  EXPECT_EQ(store_.finds, atStale + 1);

  // A revocation is seen within the cache bound, the set fresh or not.
  authenticator_.refreshKeyIds(stale);
  store_.revoke(idOf(known), kNow);
  const auto revokedAt = stale + KeyCache::kFresh;
  authenticator_.refreshKeyIds(revokedAt);
  EXPECT_EQ(refusalOf(check("Bearer " + known, revokedAt)).message, "the key is revoked");
}

TEST_F(AuthenticatorTest, TheScopeIsCheckedOnceTheKeyIsInForce) {
  KeyScope reading;
  reading.readOnly = true;
  const std::string reader = make(std::string("app1"), reading);
  const Refusal refusal =
      refusalOf(check("Bearer " + reader, start_, "/thirdtable/table/sales/t/row/batch"));
  // 403 and not 401: the key itself is in force and its scope refuses the write. The default
  // target kScan would not do here, since a scan is a read even when sent by POST.
  EXPECT_EQ(refusal.status, 403u);
  EXPECT_EQ(refusal.message, "the key is read-only");
}

}  // namespace
}  // namespace auth
}  // namespace server
}  // namespace vela
