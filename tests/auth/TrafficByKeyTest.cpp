// The explorer's traffic listing of a real velatable-server with
// --auth required: an owner key lists the exchanges made with its owner's
// keys, even one that named another owner, and none made without them; an
// admin key lists them all; no key is 401; clearing stays the admin's.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <set>
#include <string>

#include "RawHttpClient.h"
#include "ServerProcess.h"
#include "ShellCommand.h"
#include "TemporaryDirectory.h"

namespace vela {
namespace testing {
namespace {

struct Reply {
  unsigned status = 0;
  std::string body;
};

class TrafficByKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = directory_.file("traffic.db");
    ownerA_ = makeKey("--owner appA");
    ownerB_ = makeKey("--owner appB");
    limitedA_ = makeKey("--owner appA --namespace a-space");
    admin_ = makeKey("--admin");
    ServerProcess::Options options;
    options.database = database_;
    options.onTestStore = false;
    options.extraArguments = {"--auth", "required", "--explorer"};
    server_ = std::make_unique<ServerProcess>(options);
  }

  std::string makeKey(const std::string& scope) {
    const CommandRun run = runCommand(ServerProcess::defaultExecutable() + " keys create --db '" +
                                      database_ + "' " + scope);
    EXPECT_EQ(run.status, 0) << run.output;
    // The key's line; what was made is said on standard error.
    const std::size_t at = run.output.find("vk_");
    return at == std::string::npos ? "" : run.output.substr(at, run.output.find('\n', at) - at);
  }

  Reply send(const std::string& method, const std::string& target, const std::string& body,
             const std::string& key) {
    RawHttpClient client(server_->port());
    std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!key.empty()) bytes += "Authorization: Bearer " + key + "\r\n";
    bytes += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body;
    client.write(bytes);
    const std::optional<RawResponse> response = client.read();
    if (!response) return {};
    return {response->result_int(), response->body()};
  }

  // "METHOD path" of each exchange the key's listing shows.
  std::multiset<std::string> listed(const std::string& key) {
    const Reply reply = send("GET", "/__explorer/traffic?after=0", "", key);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    std::multiset<std::string> exchanges;
    rapidjson::Document answer;
    answer.Parse(reply.body.c_str());
    EXPECT_FALSE(answer.HasParseError()) << reply.body;
    if (answer.HasParseError()) return exchanges;
    for (const auto& entry : answer["data"]["entries"].GetArray()) {
      exchanges.insert(std::string(entry["method"].GetString()) + " " + entry["path"].GetString());
    }
    return exchanges;
  }

  TemporaryDirectory directory_;
  std::string database_;
  std::string ownerA_, ownerB_, limitedA_, admin_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(TrafficByKeyTest, AKeySeesItsOwnersExchangesAndAnAdminKeyAll) {
  const std::string makeA = "POST /thirdtable/namespace/a-space";
  const std::string makeB = "POST /thirdtable/namespace/b-space";
  const std::string countB = "POST /thirdtable/tools/table/b-space/t/count";
  EXPECT_EQ(send("POST", "/thirdtable/namespace/a-space?owner=appA", "null", ownerA_).status, 200u);
  EXPECT_EQ(send("POST", "/thirdtable/namespace/b-space?owner=appB", "null", ownerB_).status, 200u);
  EXPECT_EQ(send("POST", "/thirdtable/table/b-space/t?owner=appB", "null", ownerB_).status, 200u);
  // A's key naming B in the body: the service refuses it, and the exchange,
  // which names appB, is A's to see, not B's.
  EXPECT_EQ(send("POST", "/thirdtable/tools/table/b-space/t/count", R"({"owner":"appB"})", ownerA_)
                .status,
            403u);
  // Exchanges without an owner key: none, and an admin key's.
  EXPECT_EQ(send("GET", "/__admin/health", "", "").status, 200u);
  EXPECT_EQ(send("GET", "/__admin/health", "", admin_).status, 200u);

  EXPECT_EQ(listed(ownerA_), (std::multiset<std::string>{makeA, countB}));
  EXPECT_EQ(listed(ownerB_),
            (std::multiset<std::string>{makeB, "POST /thirdtable/table/b-space/t"}));
  EXPECT_EQ(listed(admin_), (std::multiset<std::string>{makeA, makeB, countB,
                                                         "POST /thirdtable/table/b-space/t",
                                                         "GET /__admin/health",
                                                         "GET /__admin/health"}));

  const struct {
    const char* method;
    std::string key;
    unsigned status;
    const char* says;
  } refused[] = {
      {"GET", "", 401, "carries no key"},
      {"GET", limitedA_, 403, "limited to some namespaces"},
      {"DELETE", ownerA_, 403, "needs an admin key"},
  };
  for (const auto& c : refused) {
    const Reply reply = send(c.method, "/__explorer/traffic", "", c.key);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.says << ": " << reply.body;
    EXPECT_NE(reply.body.find(c.says), std::string::npos) << reply.body;
  }
  // What else is the admin's stays so.
  EXPECT_EQ(send("GET", "/__admin/keys", "", ownerA_).status, 403u);
  EXPECT_EQ(listed(ownerA_).size(), 2u) << "the refusals are not exchanges of the service";
}

}  // namespace
}  // namespace testing
}  // namespace vela
