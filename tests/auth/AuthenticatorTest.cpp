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
  // Members are set up from top to bottom: the store needs the directory for its file, and the
  // authenticator is built on the store. Changing the order would use one before it exists.
  SqliteKeyStore store_{directory_.file("db.keys")};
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
