// Which key may send which request, from the method and target alone; and
// when a key is no longer in force.
#include <gtest/gtest.h>

#include "auth/AccessPolicy.h"

namespace vela {
namespace server {
namespace auth {
namespace {

// An empty namespaces list puts no limit on the key: app1 may list the namespaces in the table
// below, while the key made with {"sales"} may not. expiresAt and revokedAt keep their defaults,
// which keyInForce takes as a key without an end.
KeyRecord ownerKey(const std::string& owner, bool readOnly = false,
                   std::vector<std::string> namespaces = {}) {
  KeyRecord key;
  key.id = "k";
  key.owner = owner;
  key.scope.readOnly = readOnly;
  key.scope.namespaces = std::move(namespaces);
  return key;
}

// The missing owner is what makes this an admin key: owner is never assigned, and the table then
// expects the key to pass on /__admin paths and to be refused on a table write.
KeyRecord adminKey() {
  KeyRecord key;
  key.id = "a";
  return key;
}

// 0: let through; else the status, with the message holding `says`.
struct Case {
  const char* method;
  const char* target;
  KeyRecord key;
  unsigned status;
  // Read for refusals alone; the rows with status 0 leave it empty and the loop skips it.
  const char* says;
};

TEST(AccessPolicyTest, TheKeysKindAndScopeDecide) {
  const KeyRecord app1 = ownerKey("app1");
  const KeyRecord reader = ownerKey("app1", true);
  const KeyRecord salesOnly = ownerKey("app1", false, {"sales"});
  // For the read-only key the path decides, not the method: POST to data, rowkeys or count passes
  // as a read, while POST to row/batch or to the table itself is refused. Targets are compared
  // after percent-decoding: app%31 is app1 and sale%73 is sales, so both rows pass as their plain
  // spelling would.
  const std::vector<Case> cases = {
      {"POST", "/thirdtable/namespace/sales?owner=app1", app1, 0, ""},
      {"POST", "/thirdtable/namespace/sales?owner=app2", app1, 403, "another owner"},
      {"POST", "/thirdtable/namespace/sales?owner=app%31", app1, 0, ""},
      {"GET", "/thirdtable/namespace/sales/tables?owner=app1", reader, 0, ""},
      {"GET", "/thirdtable/namespace/sales/exist", reader, 0, ""},
      {"POST", "/thirdtable/table/sales/t/data", reader, 0, ""},  // scan: a read
      {"POST", "/thirdtable/table/sales/t/rowkeys", reader, 0, ""},
      {"POST", "/thirdtable/tools/table/sales/t/count", reader, 0, ""},
      {"POST", "/thirdtable/table/sales/t/row/batch", reader, 403, "read-only"},
      {"PUT", "/thirdtable/table/sales/t/data/batch?owner=app1", reader, 403, "read-only"},
      {"DELETE", "/thirdtable/table/sales/t/row", reader, 403, "read-only"},
      {"DELETE", "/thirdtable/namespace/sales?owner=app1", reader, 403, "read-only"},
      {"POST", "/thirdtable/table/sales/t?owner=app1", reader, 403, "read-only"},
      {"POST", "/thirdtable/table/sales/t/row/batch", salesOnly, 0, ""},
      {"POST", "/thirdtable/table/hr/t/row/batch", salesOnly, 403, "not for namespace \"hr\""},
      {"GET", "/thirdtable/namespace/hr/exist", salesOnly, 403, "not for namespace"},
      {"POST", "/thirdtable/table/sale%73/t/data", salesOnly, 0, ""},
      {"GET", "/thirdtable/tools/namespaces?owner=app1", salesOnly, 403, "limited"},
      {"GET", "/thirdtable/tools/namespaces?owner=app1", app1, 0, ""},
      {"POST", "/thirdtable/table/sales/t/row/batch", adminKey(), 403, "admin key"},
      {"GET", "/__admin/stats", app1, 403, "needs an admin key"},
      {"POST", "/__admin/faults", app1, 403, "needs an admin key"},
      {"GET", "/__admin/keys", app1, 403, "needs an admin key"},
      {"GET", "/__explorer/traffic?after=0", app1, 0, ""},  // its owner's exchanges
      {"GET", "/__explorer/traffic?after=0", reader, 0, ""},
      {"GET", "/__explorer/traffic", salesOnly, 403, "limited to some namespaces"},
      {"DELETE", "/__explorer/traffic", app1, 403, "needs an admin key"},
      {"GET", "/__admin/stats", adminKey(), 0, ""},
      {"GET", "/__explorer/traffic", adminKey(), 0, ""},
      {"GET", "/__auth/key", reader, 0, ""},
      {"GET", "/no/such/path", reader, 0, ""},  // the service answers 404
      {"GET", "/thirdtable/namespace/%zz/exist", salesOnly, 0, ""},  // and 400
  };
  for (const Case& c : cases) {
    const RequestFacts facts = requestFacts(c.method, c.target);
    const std::optional<Refusal> refusal = scopeAllows(c.key, facts);
    const std::string name = std::string(c.method) + " " + c.target;
    if (c.status == 0) {
      // The streamed text is evaluated on failure alone, so refusal is not dereferenced while it
      // is empty.
      EXPECT_FALSE(refusal) << name << ": " << refusal->message;
      continue;
    }
    // Fatal, unlike the checks after it, because they dereference refusal.
    ASSERT_TRUE(refusal) << name;
    EXPECT_EQ(refusal->status, c.status) << name;
    EXPECT_EQ(refusal->code, ResultCode::Forbidden) << name;
    EXPECT_NE(refusal->message.find(c.says), std::string::npos) << name << ": " << refusal->message;
  }
}

TEST(AccessPolicyTest, HealthAndTheExplorersPageNeedNoKey) {
  for (const char* target :
       {"/__admin/health", "/__explorer/info", "/explorer", "/explorer/", "/explorer/js/api.js"})
    EXPECT_EQ(requestFacts("GET", target).need, Need::Open) << target;
  // The open paths do not match as bare prefixes: one more letter turns health into an ordinary
  // /__admin path, and /explorers is not below /explorer/, so it needs a key like an unknown path.
  EXPECT_EQ(requestFacts("GET", "/__admin/healthz").need, Need::Admin);
  EXPECT_EQ(requestFacts("GET", "/explorers").need, Need::AnyKey);
}

TEST(AccessPolicyTest, ARevokedOrExpiredKeyIsNotInForce) {
  KeyRecord key = ownerKey("app1");
  EXPECT_FALSE(keyInForce(key, 1000));
  key.scope.expiresAt = 1000;
  // The expiry second itself is already out of force: at 999 the key still holds, at 1000 it is
  // refused.
  EXPECT_FALSE(keyInForce(key, 999));
  const std::optional<Refusal> expired = keyInForce(key, 1000);
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->status, 401u);
  // 1000 seconds after the epoch are 16 minutes and 40 seconds.
  EXPECT_EQ(expired->message, "the key expired at 1970-01-01T00:16:40Z");
  key.revokedAt = 500;
  // Time 0 lies before both the expiry at 1000 and the revocation at 500, yet the key is refused:
  // a revokedAt that is set counts whatever the clock says.
  const std::optional<Refusal> revoked = keyInForce(key, 0);
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->code, ResultCode::Unauthorized);
  EXPECT_EQ(revoked->message, "the key is revoked");
}

}  // namespace
}  // namespace auth
}  // namespace server
}  // namespace vela
