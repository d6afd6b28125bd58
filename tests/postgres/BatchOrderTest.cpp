// A batch behaves as its rows written one after the other, on either
// backend: the first row that breaks a rule names the refusal and nothing of
// the batch stays; a key named twice sees its own first write. (PostgreSQL
// sends a batch in one statement; these cases hold it to the row-by-row
// meaning.)
#include <gtest/gtest.h>

#include "Instances.h"
#include "TestStore.h"
#include "WireCodes.h"

namespace vela {
namespace testing {
namespace {


std::string forced(std::string row) { return row.insert(1, "\"force\":1,"), row; }

// The rows with 300 new ones after the first: a batch that large goes to
// PostgreSQL by COPY, not by the statements of a small one.
std::vector<std::string> large(std::vector<std::string> rows) {
  std::vector<std::string> fillers;
  for (int i = 0; i < 300; ++i) fillers.push_back(rowJson("p", "F" + std::to_string(i), 0));
  rows.insert(rows.begin() + 1, fillers.begin(), fillers.end());
  return rows;
}

class BatchOrderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { instances_ = std::make_unique<Instances>(storeFor(":memory:"), 1); }
  static void TearDownTestSuite() { instances_.reset(); }
  static std::unique_ptr<Instances> instances_;
};
std::unique_ptr<Instances> BatchOrderTest::instances_;

// The value of "n" of the row, or -1 when there is none.
int64_t storedN(ProtocolClient& client, const std::string& ns, const std::string& key) {
  const Reply reply = client.getRow(ns, "t", "p", key);
  const std::size_t at = reply.body.find("\"n\":");
  return at == std::string::npos ? -1 : std::atoll(reply.body.c_str() + at + 4);
}

TEST_F(BatchOrderTest, BatchesMeanTheirRowsInOrder) {
  // Each case starts from one stored row E (n = 1) whose tag is "TAG".
  const struct {
    const char* name;
    bool update;
    std::vector<std::string> rows;
    int code;
    const char* message;  // part of the refusal's message
    int64_t a, e;         // n of A and of E afterwards (-1: absent)
  } cases[] = {
      {"NewThenExisting", false, {rowJson("p", "A", 2), rowJson("p", "E", 3)}, 10007,
       "row \"p\"/\"E\" exists", -1, 1},
      {"NewTwice", false, {rowJson("p", "A", 2), rowJson("p", "A", 3)}, 10007,
       "row \"p\"/\"A\" exists", -1, 1},
      {"ForcedThenNew", false, {forced(rowJson("p", "A", 2)), rowJson("p", "A", 3)}, 10007,
       "row \"p\"/\"A\" exists", -1, 1},
      {"NewThenForced", false, {rowJson("p", "A", 2), forced(rowJson("p", "A", 3))}, kOk, "", 3, 1},
      {"ForcedOverExisting", false, {forced(rowJson("p", "E", 4)), rowJson("p", "A", 2)}, kOk, "",
       2, 4},
      {"SameTagTwice", true, {rowJson("p", "E", 2, "TAG"), rowJson("p", "E", 3, "TAG")}, 10009,
       "row \"p\"/\"E\": entity tag \"TAG\"", -1, 1},
      {"TagThenForced", true, {rowJson("p", "E", 2, "TAG"), forced(rowJson("p", "E", 3))}, kOk, "",
       -1, 3},
      {"StaleBeforeMissing", true, {rowJson("p", "E", 2, "old"), rowJson("p", "A", 3, "TAG")},
       10009, "row \"p\"/\"E\"", -1, 1},
      {"MissingBeforeStale", true, {rowJson("p", "A", 3, "TAG"), rowJson("p", "E", 2, "old")},
       10008, "row \"p\"/\"A\" not found", -1, 1},
      {"ForcedMissing", true, {forced(rowJson("p", "A", 3))}, 10008, "row \"p\"/\"A\" not found",
       -1, 1},
      {"LargeAllNew", false, large({rowJson("p", "A", 2)}), kOk, "", 2, 1},
      {"LargeNewThenExisting", false, large({rowJson("p", "A", 2), rowJson("p", "E", 3)}), 10007,
       "row \"p\"/\"E\" exists", -1, 1},
      {"LargeNewTwice", false, large({rowJson("p", "A", 2), rowJson("p", "A", 3)}), 10007,
       "row \"p\"/\"A\" exists", -1, 1},
  };
  ProtocolClient client(instances_->server(0).port(), "owner-a");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ns = std::string("order-") + c.name;
    ASSERT_EQ(client.createNamespace(ns).code, kOk);
    ASSERT_EQ(client.createTable(ns, "t").code, kOk);
    ASSERT_EQ(client.addRows(ns, "t", rowJson("p", "E", 1)).code, kOk);
    const std::string tag = firstString(client.getRow(ns, "t", "p", "E").body, "etag");
    std::string rows;
    for (std::string row : c.rows) {
      const std::size_t at = row.find("\"etag\":\"TAG\"");
      if (at != std::string::npos) row.replace(at, 12, "\"etag\":\"" + tag + "\"");
      rows += (rows.empty() ? "" : ",") + row;
    }
    const Reply reply = c.update ? client.updateRows(ns, "t", rows) : client.addRows(ns, "t", rows);
    EXPECT_EQ(reply.code, c.code) << reply.body;
    std::string message = c.message;
    const std::size_t placeholder = message.find("TAG");
    if (placeholder != std::string::npos) message.replace(placeholder, 3, tag);
    // As it stands in the answer's JSON.
    for (std::size_t at = message.find('"'); at != std::string::npos; at = message.find('"', at + 2)) {
      message.insert(at, "\\");
    }
    EXPECT_NE(reply.body.find(message), std::string::npos) << reply.body;
    EXPECT_EQ(storedN(client, ns, "A"), c.a);
    EXPECT_EQ(storedN(client, ns, "E"), c.e);
  }
}

}  // namespace
}  // namespace testing
}  // namespace vela
