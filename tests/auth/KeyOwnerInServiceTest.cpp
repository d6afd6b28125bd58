// The owners a request carries against its key's owner, checked by the
// service where it reads them (query and body): 403 before anything about
// the namespace is looked at, and nothing changed.
#include <gtest/gtest.h>

#include <future>

#include "auth/AccessPolicy.h"
#include "protocol/Envelope.h"
#include "service/TableService.h"
#include "storage/sqlite/SqliteStorage.h"

namespace vela {
namespace server {
namespace {

const std::string kRow =
    R"({"partition":"p","rowKey":"r","etag":"","fields":[{"name":"n","type":1,"value":"1"}]})";

// Calls TableService directly on an in-memory SQLite store, with no HTTP server between, so the
// key's owner is simply an argument here.
class KeyOwnerInServiceTest : public ::testing::Test {
 protected:
  // Both calls pass no key owner, so the check under test plays no part in making namespace sales,
  // owned by app1, and its table t.
  void SetUp() override {
    call("POST", "/thirdtable/namespace/sales?owner=app1", "null", std::nullopt);
    call("POST", "/thirdtable/table/sales/t?owner=app1", "null", std::nullopt);
  }

  // Turns the callback of answer() into a plain return value. The callback holds a reference to
  // the local promise, which is sound because get() keeps this frame alive until the answer is
  // set; a callback that never came would hang the test.
  Answer call(const std::string& method, const std::string& target, const std::string& body,
              const std::optional<std::string>& keyOwner = std::string("app1")) {
    std::promise<Answer> answered;
    service_.answer(method, target, body, keyOwner,
                    [&](Answer answer) { answered.set_value(std::move(answer)); });
    return answered.get_future().get();
  }

  // Declared before service_, which is built on it, and therefore destroyed after it.
  SqliteStorage storage_{":memory:", 2};
  TableService service_{storage_};
};

TEST_F(KeyOwnerInServiceTest, EveryOwnerNamedMustBeTheKeys) {
  const std::string rows = R"("rows":[)" + kRow + "]";
  const std::string keys = R"("partition":"p","rowKeys":["r"])";
  const std::string scan = R"("partition":"p","page":0,"pageSize":0,"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]})";
  struct Case {
    const char* method;
    std::string target;
    std::string body;
  };
  // The owner is put in the query, in the body or in both. The second row names app2 only in the
  // query and the third only in the body, each with app1 in the other place, so a match in one
  // must not excuse the other.
  const std::vector<Case> refused = {
      {"POST", "/thirdtable/table/sales/t/row/batch", R"({"owner":"app2",)" + rows + "}"},
      {"POST", "/thirdtable/table/sales/t/row/batch?owner=app2", R"({"owner":"app1",)" + rows + "}"},
      {"PUT", "/thirdtable/table/sales/t/data/batch?owner=app1", R"({"owner":"app2","condition":[)" + kRow + "]}"},
      {"DELETE", "/thirdtable/table/sales/t/row", R"({"owner":"app2",)" + keys + "}"},
      {"POST", "/thirdtable/table/sales/t/rowkeys", R"({"owner":"app2",)" + keys + "}"},
      {"POST", "/thirdtable/table/sales/t/data", R"({"owner":"app2",)" + scan + "}"},
      {"POST", "/thirdtable/tools/table/sales/t/count", R"({"owner":"app2"})"},
      {"POST", "/thirdtable/tools/table/sales/t/scan", R"({"owner":"app2",)" + scan + "}"},
      {"GET", "/thirdtable/tools/namespaces?owner=app2", "null"},
      {"POST", "/thirdtable/namespace/other?owner=app2", "null"},
      // Another owner's namespace that does not exist: refused as the key's
      // before "namespace not found".
      {"POST", "/thirdtable/table/nowhere/t/data", R"({"owner":"app2",)" + scan + "}"},
  };
  for (const Case& c : refused) {
    const Answer answer = call(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, 403u) << c.method << " " << c.target;
    // Comparing the whole envelope, not just the status, shows that the owner check answered and
    // not some later refusal.
    EXPECT_EQ(answer.body, refusalEnvelope(ResultCode::Forbidden, auth::kOtherOwner))
        << c.target;
  }
  // The refused POST for namespace other must not have created it. This request names no owner,
  // and is answered all the same.
  EXPECT_EQ(call("GET", "/thirdtable/namespace/other/exist", "null").body,
            successEnvelope("false"));
  // Has to come before the accepted batch below: zero rows here shows that the refused batches
  // wrote nothing.
  EXPECT_EQ(call("POST", "/thirdtable/tools/table/sales/t/count", R"({"owner":"app1"})").body,
            successEnvelope(R"({"rows":0})"));
  // The same route and rows pass once the owner is app1, so the refusals above came from the owner
  // and not from the shape of the body.
  EXPECT_EQ(call("POST", "/thirdtable/table/sales/t/row/batch", R"({"owner":"app1",)" + rows + "}")
                .body,
            successEnvelope("null"));
  // Without a key owner (authentication off) the namespace's owner decides,
  // as always: 200 with "forbidden".
  const Answer open = call("POST", "/thirdtable/tools/table/sales/t/count", R"({"owner":"app2"})",
                           std::nullopt);
  EXPECT_EQ(open.status, 200u);
  EXPECT_EQ(open.body, refusalEnvelope(ResultCode::Forbidden, "forbidden"));
}

}  // namespace
}  // namespace server
}  // namespace vela
