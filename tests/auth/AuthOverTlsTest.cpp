// Keys over TLS against the real velatable-server (one instance on SQLite,
// two on one PostgreSQL database in a ".postgres" run), with keys made by
// `velatable-server keys` and a throw-away CA: every attempt that must be
// refused is, with its status, code and message; what a key allows
// passes; a revocation reaches every instance within the cache bound; failed
// attempts are limited per address; the certificate is renewed on SIGHUP
// without dropping a connection; and no output of the run holds a secret.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "RawHttpClient.h"
#include "ServerProcess.h"
#include "TemporaryDirectory.h"
#include "TestCertificates.h"
#include "TestStore.h"
#include "TlsClient.h"
#include "WireCodes.h"

namespace vela {
namespace testing {
namespace {

using namespace std::chrono_literals;


// A file that cannot be opened gives an empty string and no error, so a search for something that
// must be absent would pass on it. The secrets test therefore also looks for a key id that must be
// in the access log.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string bearer(const std::string& key) { return "Bearer " + key; }

class AuthOverTlsTest : public ::testing::Test {
 protected:
  // The order matters: the keys are written straight to the database by the tool before a server
  // runs, and the namespaces and the table are then created over TLS with those keys. They exist
  // before a test body starts, so a refusal there is about the key and not about a missing
  // namespace.
  void SetUp() override {
    certificates_ = makeCertificates(directory_.path());
    database_ = storeFor(directory_.file("auth.db"));
    app1_ = makeKey("--owner app1");
    app2_ = makeKey("--owner app2");
    reader_ = makeKey("--owner app1 --read-only");
    salesOnly_ = makeKey("--owner app1 --namespace sales");
    admin_ = makeKey("--admin");
    revoked_ = makeKey("--owner app1");
    // The second starts here, not at first use; everyRefusal sleeps past it before it sends this
    // key.
    expiring_ = makeKey("--owner app1 --expires-in 1s");
    // Revoked before the servers start, so no instance can have seen this key while it was in
    // force.
    tool("keys revoke --db '" + database_ + "' " + idOf(revoked_));
    startServers(onPostgres() ? 2 : 1);
    expect(0, 200, 10000, "POST", "/thirdtable/namespace/sales?owner=app1", "null", app1_);
    expect(0, 200, 10000, "POST", "/thirdtable/table/sales/t?owner=app1", "null", app1_);
    expect(0, 200, 10000, "POST", "/thirdtable/namespace/hr?owner=app1", "null", app1_);
    expect(0, 200, 10000, "POST", "/thirdtable/namespace/b-space?owner=app2", "null", app2_);
  }

  void TearDown() override {
    for (auto& server : servers_) {
      // The secrets test stops the servers itself before it reads their logs, so they may be down
      // already.
      if (server->running()) server->stop();
    }
  }

  // Runs `velatable-server ARGUMENTS`; its standard output is returned, its
  // standard error kept among the run's outputs.
  std::string tool(const std::string& arguments) {
    // The command goes through a shell, which is why callers put the database in single quotes.
    // The error output is appended, so one file gathers what all calls of a test wrote.
    const std::string command = ServerProcess::defaultExecutable() + " " + arguments + " 2>>" +
                                directory_.file("tool.err");
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, count);
    // pclose gives the wait status, which is 0 only for a normal exit with code 0. The check is
    // not fatal because a function that returns a value cannot use ASSERT.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
  }

  std::string makeKey(const std::string& scope) {
    std::string key = tool("keys create --db '" + database_ + "' " + scope);
    while (!key.empty() && key.back() == '\n') key.pop_back();
    // A key reads vk_, 16 characters of id, an underscore and 64 characters of secret. The secret
    // holds no underscore, so what follows the last one is the whole secret.
    secrets_.push_back(key.substr(key.rfind('_') + 1));
    return key;
  }

  // Skips the three characters of "vk_": vk_0123456789abcdef_777... gives 0123456789abcdef.
  static std::string idOf(const std::string& key) { return key.substr(3, 16); }

  void startServers(int count) {
    // The servers' standard error goes to a file of the run, for the search
    // for secrets: the child inherits it at fork.
    const int saved = dup(STDERR_FILENO);
    const int log = open(directory_.file("server.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must come before the servers are created, since a child gets the descriptors as they are at
    // fork. Until the second dup2 this process writes its own standard error to the file as well.
    dup2(log, STDERR_FILENO);
    for (int i = 0; i < count; ++i) {
      ServerProcess::Options options;
      // Both instances of a PostgreSQL run share this database, which is how a key revoked through
      // one becomes known to the other.
      options.database = database_;
      options.extraArguments = {"--auth", "required", "--tls-cert", certificates_.certificateFile,
                                "--tls-key", certificates_.keyFile, "--access-log",
                                directory_.file("access.log"), "--enable-fault-injection",
                                "--explorer"};
      servers_.push_back(std::make_unique<ServerProcess>(options));
    }
    // The running servers keep their own copies of the log descriptor, so restoring it here
    // changes nothing for them.
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(log);
  }

  TlsTarget target(int server = 0, const std::string& from = "127.0.0.1") const {
    return {servers_[static_cast<std::size_t>(server)]->port(), certificates_.caFile, "localhost",
            from};
  }

  // The key argument takes three forms: empty sends no Authorization value, a text starting with
  // "vk_" is sent as a Bearer key, and anything else goes out unchanged as the whole value, such
  // as "Basic ..." or "Bearer app1". Each answer body is kept in answers_ for the search for
  // secrets.
  TlsReply send(int server, const std::string& method, const std::string& path,
                const std::string& body, const std::string& key,
                const std::string& from = "127.0.0.1") {
    TlsReply reply = sendOverTls(target(server, from), method, path, body,
                                 key.empty() ? "" : (key.rfind("vk_", 0) == 0 ? bearer(key) : key));
    answers_ += reply.body + "\n";
    return reply;
  }

  // With says left empty the last check holds for any body, as an empty string is found at
  // position 0.
  void expect(int server, unsigned status, int code, const std::string& method,
              const std::string& path, const std::string& body, const std::string& key,
              const std::string& says = "", const std::string& from = "127.0.0.1") {
    const TlsReply reply = send(server, method, path, body, key, from);
    EXPECT_EQ(reply.status, status) << method << " " << path << ": " << reply.body;
    EXPECT_EQ(reply.code, code) << method << " " << path << ": " << reply.body;
    EXPECT_NE(reply.body.find(says), std::string::npos) << reply.body;
  }

  // The table of attempts that must fail, each from an address of its own
  // so that the failed-attempt limit stays out of the way.
  void everyRefusal() {
    std::this_thread::sleep_for(1100ms);  // the expiring key's second
    std::string wrongSecret = app1_;
    // Swaps the last character for another digit, so the key keeps its form and its known id and
    // only the secret is wrong.
    wrongSecret.back() = wrongSecret.back() == '0' ? '1' : '0';
    const std::string unknown = "vk_0123456789abcdef_" + std::string(64, '7');
    // Left open after "owner": so that a row can close it with the owner it needs, as in scan +
    // "\"app2\"}".
    const std::string scan = R"({"partition":"p","page":0,"pageSize":0,"filterConditionList":{"condition":"MUST_PASS_ALL","fieldFilters":[]},"owner":)";
    const std::string rows = R"({"owner":"app1","rows":[{"partition":"p","rowKey":"r","etag":"","fields":[]}]})";
    struct Case {
      unsigned status;
      int code;
      const char* method;
      std::string path;
      std::string body;
      std::string key;
      const char* says;
    };
    // An unknown id and a wrong secret get the same words, so the answer does not tell whether the
    // id exists. The scan rows show that the owner counts in both places: one names app2 in the
    // body alone, the other in the query while the body says app1, and both are refused.
    const std::vector<Case> cases = {
        {401, kUnauthorized, "GET", "/thirdtable/namespace/sales/tables?owner=app1", "null", "", "carries no key"},
        {401, kUnauthorized, "GET", "/thirdtable/namespace/sales/tables?owner=app1", "null", "Bearer app1", "malformed"},
        {401, kUnauthorized, "GET", "/thirdtable/namespace/sales/tables?owner=app1", "null", "Basic YXBwMTo=", "Bearer <key>"},
        {401, kUnauthorized, "GET", "/thirdtable/namespace/sales/tables?owner=app1", "null", unknown, "unknown or its secret is wrong"},
        {401, kUnauthorized, "GET", "/thirdtable/namespace/sales/tables?owner=app1", "null", wrongSecret, "unknown or its secret is wrong"},
        {401, kUnauthorized, "GET", "/thirdtable/namespace/sales/tables?owner=app1", "null", revoked_, "the key is revoked"},
        {401, kUnauthorized, "GET", "/thirdtable/namespace/sales/tables?owner=app1", "null", expiring_, "the key expired at"},
        {403, kForbidden, "GET", "/thirdtable/namespace/b-space/tables?owner=app2", "null", app1_, "another owner"},
        {403, kForbidden, "POST", "/thirdtable/table/b-space/t/data", scan + "\"app2\"}", app1_, "another owner"},
        {403, kForbidden, "POST", "/thirdtable/table/sales/t/data?owner=app2", scan + "\"app1\"}", app1_, "another owner"},
        {403, kForbidden, "POST", "/thirdtable/table/sales/t/row/batch", rows, reader_, "the key is read-only"},
        {403, kForbidden, "DELETE", "/thirdtable/namespace/hr?owner=app1", "null", reader_, "the key is read-only"},
        {403, kForbidden, "GET", "/thirdtable/namespace/hr/tables?owner=app1", "null", salesOnly_, "not for namespace"},
        {403, kForbidden, "GET", "/__admin/keys", "null", app1_, "needs an admin key"},
        {403, kForbidden, "GET", "/__admin/stats", "null", app1_, "needs an admin key"},
        {403, kForbidden, "GET", "/__explorer/traffic?after=0", "null", salesOnly_, "limited to some namespaces"},
        {403, kForbidden, "POST", "/thirdtable/table/sales/t/row/batch", rows, admin_, "admin key speaks for no owner"},
    };
    int address = 10;
    for (const Case& c : cases) {
      const TlsReply reply = send(0, c.method, c.path, c.body, c.key, "127.0.1." + std::to_string(++address));
      const std::string name = std::string(c.method) + " " + c.path + " (" + c.says + ")";
      EXPECT_EQ(reply.status, c.status) << name << ": " << reply.body;
      EXPECT_EQ(reply.code, c.code) << name;
      EXPECT_NE(reply.body.find(c.says), std::string::npos) << name << ": " << reply.body;
      if (c.status == 401) {
        // HTTP requires a challenge in this header with a 401.
        EXPECT_EQ(reply.wwwAuthenticate, "Bearer realm=\"velatable\"") << name;
      }
    }
    // Nothing of the refused writes happened.
    expect(0, 200, 10000, "GET", "/thirdtable/namespace/hr/exist", "null", app1_, "true");
  }

  void whatKeysAllow() {
    // The value goes in as the string "7" and must come back as the bare number in "n":7. The
    // write with the sales key has to come before the read with the read-only key, which expects
    // to find the row.
    const std::string rows = R"({"owner":"app1","rows":[{"partition":"p","rowKey":"r","etag":"","fields":[{"name":"n","type":1,"value":"7"}]}]})";
    expect(0, 200, 10000, "GET", "/__admin/health", "null", "");
    expect(0, 200, 10000, "POST", "/thirdtable/table/sales/t/row/batch", rows, salesOnly_);
    expect(0, 200, 10000, "POST", "/thirdtable/table/sales/t/rowkeys",
           R"({"owner":"app1","partition":"p","rowKeys":["r"]})", reader_, "\"n\":7");
    expect(0, 200, 10000, "GET", "/__auth/key", "null", reader_, "\"readOnly\":true");
    expect(0, 200, 10000, "GET", "/__admin/stats", "null", admin_);
    // Not among the answers searched: this one holds the new key, once.
    const TlsReply made = sendOverTls(target(), "POST", "/__admin/keys",
                                      R"({"owner":"app3","namespaces":["x"]})", bearer(admin_));
    // On failure this leaves whatKeysAllow alone, not the test that called it; the caller goes on
    // with its next line.
    ASSERT_EQ(made.code, 10000) << made.body;
    // 84 is the full length of a key: 3 + 16 + 1 + 64. The secret starts after the first 20
    // characters, hence the substr(20) below.
    const std::string key = made.body.substr(made.body.find("vk_"), 84);
    secrets_.push_back(key.substr(20));
    // Uses the new key at once, for the one namespace its scope names.
    expect(0, 200, 10000, "POST", "/thirdtable/namespace/x?owner=app3", "null", key);
    expect(0, 200, 10000, "GET", "/__admin/keys", "null", admin_, idOf(key));
    // The key paths with another method, and a key that is none.
    expect(0, 405, 10001, "PUT", "/__admin/keys", "null", admin_, "the path takes GET, POST");
    expect(0, 405, 10001, "GET", "/__admin/keys/" + idOf(key), "null", admin_, "the path takes DELETE");
    expect(0, 405, 10001, "POST", "/__auth/key", "null", reader_, "the path takes GET");
    // The id is all that follows /keys/, slash included. The backslashes are in the expected text
    // because the message is searched in its JSON form, where the quotes are escaped.
    expect(0, 404, 10001, "DELETE", "/__admin/keys/a/b", "null", admin_, R"(no key of id \"a/b\")");
  }

  // Declared first so that it is destroyed last: the servers, further down, are gone before the
  // directory with their database and certificates.
  TemporaryDirectory directory_;
  TestCertificates certificates_;
  std::string database_;
  // Whole key texts with their secrets, not ids; idOf cuts out the part that may appear in
  // outputs.
  std::string app1_, app2_, reader_, salesOnly_, admin_, revoked_, expiring_;
  std::vector<std::string> secrets_;
  std::vector<std::unique_ptr<ServerProcess>> servers_;
  std::string answers_;  // every answer body the test heard but the new key's
};

TEST_F(AuthOverTlsTest, EveryAttemptOutsideItsKeyIsRefusedWithItsReason) { everyRefusal(); }

TEST_F(AuthOverTlsTest, WhatAKeyAllowsPasses) { whatKeysAllow(); }

TEST_F(AuthOverTlsTest, ARevocationIsRefusedByEveryInstanceWithinTheBound) {
  // On PostgreSQL the check runs against the instance that did not handle the revocation; with
  // SQLite there is one instance and it does both.
  const int other = onPostgres() ? 1 : 0;
  // This answer holds the new key and lands in answers_. That does no harm here, as the search for
  // secrets runs in another test with a fixture of its own.
  const TlsReply made = send(0, "POST", "/__admin/keys", R"({"owner":"app1"})", admin_);
  const std::string key = made.body.substr(made.body.find("vk_"), 84);
  // Makes the instance read the key while it is still valid. Without this the later refusal could
  // come from a first look at the store and would say nothing about the cache.
  expect(other, 200, 10000, "GET", "/thirdtable/namespace/sales/tables?owner=app1", "null", key);
  // Taken before the DELETE is sent, so the time the revocation itself needs counts against the
  // four seconds.
  const auto revokedAt = std::chrono::steady_clock::now();
  expect(0, 200, 10000, "DELETE", "/__admin/keys/" + idOf(key), "null", admin_);
  // The bound is the cache's two seconds; allow as much again for a slow
  // machine, and say how long it took.
  TlsReply reply;
  // The loop keeps using the key every 100 ms, so a cache entry that lived longer with each use
  // would run into the deadline and fail the test.
  while (std::chrono::steady_clock::now() - revokedAt < 4s) {
    reply = send(other, "GET", "/thirdtable/namespace/sales/tables?owner=app1", "null", key);
    if (reply.status == 401) break;
    std::this_thread::sleep_for(100ms);
  }
  // If the time ran out, reply is the last answer that still let the key through, and its status
  // shows here.
  EXPECT_EQ(reply.status, 401u) << reply.body;
  EXPECT_NE(reply.body.find("the key is revoked"), std::string::npos) << reply.body;
  // The tool's revocation, from outside every instance, the same way.
  tool("keys revoke --db '" + database_ + "' " + idOf(app2_));
  // Just over the two seconds an entry may be used. With SQLite the one server has already handled
  // app2's key in SetUp, so waiting less could still find it admitted.
  std::this_thread::sleep_for(2100ms);
  expect(other, 401, kUnauthorized, "GET", "/thirdtable/namespace/b-space/tables?owner=app2",
         "null", app2_, "the key is revoked");
}

TEST_F(AuthOverTlsTest, FailedAttemptsAreLimitedPerAddressButValidKeysStillWork) {
  const std::string unknown = "vk_0123456789abcdef_" + std::string(64, '7');
  const std::string path = "/thirdtable/namespace/sales/tables?owner=app1";
  // Ten failures use up what an address has at the start; the eleventh, sent below, is the first
  // to hear 429. The attempts must follow each other within the six-second refill, or one would be
  // given back.
  for (int i = 0; i < 10; ++i)
    expect(0, 401, kUnauthorized, "GET", path, "null", unknown, "", "127.0.2.1");
  const TlsReply limited = send(0, "GET", path, "null", unknown, "127.0.2.1");
  EXPECT_EQ(limited.status, 429u);
  EXPECT_EQ(limited.code, kTooManyAttempts);
  EXPECT_EQ(limited.retryAfter, "6");
  // Same address, valid key: the limit holds back failures and not the address as a whole. The
  // next line shows that a neighbouring address still has its own allowance.
  expect(0, 200, 10000, "GET", path, "null", app1_, "", "127.0.2.1");
  expect(0, 401, kUnauthorized, "GET", path, "null", unknown, "", "127.0.2.2");
}

// The limit holds failures back, never a valid key: behind an address out
// of attempts (a balancer's, say) keys no instance has used since it
// started, a key the tool made after the block and a key made through
// another instance are all served, by every instance.
TEST_F(AuthOverTlsTest, AnAddressOutOfAttemptsStillGetsKeysNotUsedYetAndKeysJustMade) {
  const std::string unknown = "vk_0123456789abcdef_" + std::string(64, '6');
  const std::string path = "/thirdtable/namespace/sales/tables?owner=app1";
  const std::string blocked = "127.0.2.9";
  for (std::size_t server = 0; server < servers_.size(); ++server) {
    for (int i = 0; i < 10; ++i) send(static_cast<int>(server), "GET", path, "null", unknown, blocked);
    expect(static_cast<int>(server), 429, kTooManyAttempts, "GET", path, "null", unknown, "", blocked);
  }
  const std::string byTool = makeKey("--owner app1");
  const int other = onPostgres() ? 1 : 0;
  const TlsReply made = send(other, "POST", "/__admin/keys", R"({"owner":"app1"})", admin_);
  ASSERT_EQ(made.code, 10000) << made.body;
  const std::string byService = made.body.substr(made.body.find("vk_"), 84);
  secrets_.push_back(byService.substr(20));
  for (std::size_t server = 0; server < servers_.size(); ++server) {
    for (const std::string& key : {reader_, salesOnly_, byTool, byService})
      expect(static_cast<int>(server), 200, 10000, "GET", path, "null", key, "", blocked);
    expect(static_cast<int>(server), 429, kTooManyAttempts, "GET", path, "null", unknown, "", blocked);
  }
}

TEST_F(AuthOverTlsTest, OnlyTls12And13AndTheRightNameAndCaAreAccepted) {
  const std::string port = std::to_string(servers_[0]->port());
  // With its input at /dev/null s_client ends after the handshake, and its exit code says whether
  // there was one. It does not fail on an unverified certificate by default, so the protocol
  // version alone decides here; names and CAs are tested below through TlsClient.
  const auto handshakes = [&](const std::string& options) {
    return std::system(("openssl s_client -connect 127.0.0.1:" + port + " " + options +
                        " </dev/null >/dev/null 2>&1").c_str()) == 0;
  };
  EXPECT_TRUE(handshakes("-tls1_2"));
  EXPECT_TRUE(handshakes("-tls1_3"));
  EXPECT_FALSE(handshakes("-tls1_1"));
  EXPECT_FALSE(handshakes("-tls1"));
  // Differs from the good target in the name alone, so the exception can only come from the name
  // check.
  TlsTarget wrongName = target();
  wrongName.hostName = "elsewhere.example";
  EXPECT_THROW(sendOverTls(wrongName, "GET", "/__admin/health"), std::runtime_error);
  TlsTarget otherCa = target();
  // The separate names keep these files apart from the ones the running server was started with.
  // Its certificate is not signed by this CA, so the client must give up.
  otherCa.caFile = makeCertificates(directory_.path(), "other-ca", "other-server").caFile;
  EXPECT_THROW(sendOverTls(otherCa, "GET", "/__admin/health"), std::runtime_error);
}

TEST_F(AuthOverTlsTest, ARenewedCertificateServesNewConnectionsAndDropsNoOpenOne) {
  TlsConnection open(target());
  // Completes the handshake under the old certificate before the files change.
  EXPECT_EQ(open.send("GET", "/__admin/health").status, 200u);
  const TestCertificates renewed = makeCertificates(directory_.path(), "ca2", "server2");
  // The server knows its files by path, so the new pair has to take over the old names. Between
  // the two renames certificate and key do not match, which is why the signal is sent after both.
  std::rename(renewed.certificateFile.c_str(), certificates_.certificateFile.c_str());
  std::rename(renewed.keyFile.c_str(), certificates_.keyFile.c_str());
  ASSERT_EQ(kill(servers_[0]->pid(), SIGHUP), 0);
  TlsTarget withNewCa = target();
  // Trusts the new CA alone, so a successful request proves that the new certificate is being
  // served.
  withNewCa.caFile = renewed.caFile;
  bool renewedInTime = false;
  // The signal returns before the server has reloaded. Until then the handshake fails against the
  // new CA and throws, so the loop tries up to 50 times with 50 ms between, about 2.5 seconds of
  // waiting.
  for (int i = 0; i < 50 && !renewedInTime; ++i) {
    try {
      renewedInTime = sendOverTls(withNewCa, "GET", "/__admin/health").status == 200;
    } catch (const std::runtime_error&) {
      std::this_thread::sleep_for(50ms);
    }
  }
  EXPECT_TRUE(renewedInTime);
  EXPECT_THROW(sendOverTls(target(), "GET", "/__admin/health"), std::runtime_error)
      << "new connections no longer get the old certificate";
  EXPECT_EQ(open.send("GET", "/__admin/health").status, 200u) << "the open connection stays";
}

TEST_F(AuthOverTlsTest, NoOutputOfARunHoldsASecret) {
  // Both helpers run so that refused and accepted requests alike have gone through the logs and
  // the recorded traffic that are searched below.
  everyRefusal();
  whatKeysAllow();
  answers_ += send(0, "GET", "/__explorer/traffic?after=0", "null", admin_).body;
  answers_ += tool("keys list --db '" + database_ + "'");
  answers_ += tool("keys list --json --db '" + database_ + "'");
  // The logs are read after the servers have ended, so nothing can be added to them behind the
  // search.
  for (auto& server : servers_) server->stop();
  const std::string outputs = answers_ + readFile(directory_.file("access.log")) +
                              readFile(directory_.file("server.err")) +
                              readFile(directory_.file("tool.err"));
  EXPECT_NE(readFile(directory_.file("access.log")).find(idOf(app1_)), std::string::npos)
      << "the access log names keys by id";
  // SetUp makes seven keys and whatKeysAllow the eighth. Fewer would mean that the helper stopped
  // early and its key was not searched for.
  ASSERT_GE(secrets_.size(), 8u);
  for (const std::string& secret : secrets_) {
    // A secret cut in the wrong place would be searched for in vain and the test would pass
    // without testing anything.
    ASSERT_EQ(secret.size(), 64u);
    // A failure prints the position of the match, not the secret.
    EXPECT_EQ(outputs.find(secret), std::string::npos) << "a secret is in the outputs";
  }
}

// The suites of TLS 1.2 and 1.3 offered by default, and an operator's own
// lists. The client offers each suite at security level 0, so that a
// refusal is the server's: the same weak suite passes once the operator
// lists it. An RSA certificate, as plain RSA key exchange needs one.
TEST(TlsSuitesTest, OnlyForwardSecretAeadSuitesByDefaultAndTheOperatorsListsWhenGiven) {
  TemporaryDirectory directory;
  const std::string certificate = directory.file("rsa.pem");
  const std::string key = directory.file("rsa.key");
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost"
                         " -keyout " + key + " -out " + certificate + " 2>/dev/null")
                            .c_str()),
            0);
  const auto start = [&](std::vector<std::string> more) {
    ServerProcess::Options options;
    options.extraArguments = {"--tls-cert", certificate, "--tls-key", key};
    options.extraArguments.insert(options.extraArguments.end(), more.begin(), more.end());
    return std::make_unique<ServerProcess>(options);
  };
  const auto handshakes = [](const ServerProcess& server, const std::string& version,
                             const std::string& suite) {
    const std::string choice = version == "-tls1_3" ? "-ciphersuites " + suite
                                                    : "-cipher '" + suite + "@SECLEVEL=0'";
    return std::system(("openssl s_client -connect 127.0.0.1:" + std::to_string(server.port()) +
                        " " + version + " " + choice + " </dev/null >/dev/null 2>&1")
                           .c_str()) == 0;
  };
  const struct {
    const char* version;
    const char* suite;
    bool accepted;
  } cases[] = {
      {"-tls1_2", "ECDHE-RSA-AES128-GCM-SHA256", true},
      {"-tls1_2", "ECDHE-RSA-AES256-GCM-SHA384", true},
      {"-tls1_2", "ECDHE-RSA-CHACHA20-POLY1305", true},
      {"-tls1_3", "TLS_AES_128_GCM_SHA256", true},
      {"-tls1_3", "TLS_CHACHA20_POLY1305_SHA256", true},
      // Plain RSA key exchange: a stolen server key reads past traffic.
      {"-tls1_2", "AES128-GCM-SHA256", false},
      {"-tls1_2", "AES256-GCM-SHA384", false},
      {"-tls1_2", "AES128-SHA256", false},
      {"-tls1_2", "AES256-SHA", false},
      // Forward secret, but CBC with a SHA-1 or SHA-2 MAC.
      {"-tls1_2", "ECDHE-RSA-AES128-SHA", false},
      {"-tls1_2", "ECDHE-RSA-AES256-SHA384", false},
      // Not in the default list.
      {"-tls1_2", "DHE-RSA-AES128-GCM-SHA256", false},
  };
  {
    const auto server = start({});
    for (const auto& c : cases)
      EXPECT_EQ(handshakes(*server, c.version, c.suite), c.accepted) << c.version << " " << c.suite;
  }
  const auto chosen = start({"--tls-ciphers", "AES128-GCM-SHA256", "--tls-ciphersuites",
                             "TLS_AES_256_GCM_SHA384"});
  EXPECT_TRUE(handshakes(*chosen, "-tls1_2", "AES128-GCM-SHA256"));
  EXPECT_FALSE(handshakes(*chosen, "-tls1_2", "ECDHE-RSA-AES128-GCM-SHA256"));
  EXPECT_TRUE(handshakes(*chosen, "-tls1_3", "TLS_AES_256_GCM_SHA384"));
  EXPECT_FALSE(handshakes(*chosen, "-tls1_3", "TLS_AES_128_GCM_SHA256"));

  // A list of nothing OpenSSL knows stops the start, naming the option.
  const std::string refused = directory.file("refused.err");
  EXPECT_NE(std::system((ServerProcess::defaultExecutable() + " --db :memory: --listen 127.0.0.1:0" +
                         " --tls-cert " + certificate + " --tls-key " + key +
                         " --tls-ciphers NO-SUCH-SUITE 2>" + refused +
                         " >/dev/null")
                            .c_str()),
            0);
  EXPECT_NE(readFile(refused).find("--tls-ciphers NO-SUCH-SUITE names no suite"), std::string::npos)
      << readFile(refused);
}

// Fields that decide who a request is from, given twice, and a key put in
// the address: 400 at the header, before any key is looked up, and the
// key reaches neither the access log, the explorer's traffic nor stderr.
TEST_F(AuthOverTlsTest, RepeatedGuardFieldsAndAKeyInTheAddressAreRefusedAndNeverLogged) {
  const std::string origin = "https://localhost:" + std::to_string(servers_[0]->port());
  const std::string write = "/thirdtable/namespace/twice?owner=app1";
  const struct {
    std::string path;
    ExtraFields extra;
    const char* says;
  } cases[] = {
      {write, {{"Origin", origin}, {"Origin", "https://evil.example"}}, "more than one Origin header"},
      {write, {{"Origin", "https://evil.example"}, {"Origin", origin}}, "more than one Origin header"},
      {write, {{"Authorization", bearer(reader_)}}, "more than one Authorization header"},
      {"/thirdtable/namespace/sales/tables?owner=app1&access_token=" + app2_, {}, "address holds a key"},
      // Percent-encoded, the key is still the key.
      {"/thirdtable/namespace/sales/tables?owner=app1&k=vk%5F" + app2_.substr(3), {}, "address holds a key"},
      {"/thirdtable/namespace/" + app2_ + "/tables?owner=app1", {}, "address holds a key"},
  };
  int address = 40;
  for (const auto& c : cases) {
    const TlsReply reply = sendOverTls(target(0, "127.0.1." + std::to_string(++address)), "POST",
                                       c.path, "null", bearer(app1_), c.extra);
    answers_ += reply.body;
    EXPECT_EQ(reply.status, 400u) << c.says << ": " << reply.body;
    EXPECT_EQ(reply.code, 10001) << c.says;
    EXPECT_NE(reply.body.find(c.says), std::string::npos) << reply.body;
  }
  expect(0, 200, 10000, "GET", "/thirdtable/namespace/twice/exist", "null", app1_, "false");
  // Refused at the header: none of them counted as a failed attempt.
  expect(0, 200, 10000, "GET", "/__admin/health", "null", "");

  const std::string traffic = send(0, "GET", "/__explorer/traffic?after=0", "null", admin_).body;
  for (auto& server : servers_) server->stop();
  const std::string log = readFile(directory_.file("access.log"));
  EXPECT_NE(log.find("POST /thirdtable/namespace/sales/tables?* 400 10001"), std::string::npos)
      << log;
  const std::string outputs = answers_ + traffic + log + readFile(directory_.file("server.err"));
  EXPECT_EQ(outputs.find(app2_.substr(20)), std::string::npos) << "the key in the address is kept";
  for (const char* refused : {"namespace/twice?", "access_token", "k=vk"})
    EXPECT_EQ(traffic.find(refused), std::string::npos) << refused << " reached the traffic: " << traffic;
  EXPECT_NE(traffic.find("namespace/twice/exist"), std::string::npos) << traffic;
}

// Connections that never finish their handshake hold no place: at the
// connection limit the oldest of them makes room for a client that does.
TEST(TlsHandshakeLimitTest, SlowHandshakesAreIdleAtTheConnectionLimit) {
  TemporaryDirectory directory;
  const TestCertificates certificates = makeCertificates(directory.path());
  ServerProcess::Options options;
  // Two places in all, which the two silent clients fill, so the TLS client can be served only if
  // one of them has to go.
  options.extraArguments = {"--tls-cert", certificates.certificateFile, "--tls-key",
                            certificates.keyFile, "--max-connections", "2", "--threads", "1"};
  ServerProcess server(options);
  // Two clients that connect and send nothing: stuck before their handshake.
  std::vector<std::unique_ptr<RawHttpClient>> stalled;
  for (int i = 0; i < 2; ++i) stalled.push_back(std::make_unique<RawHttpClient>(server.port()));
  // Time for the server to accept both clients; otherwise the third could arrive while a place is
  // still free.
  std::this_thread::sleep_for(200ms);
  const TlsTarget target{server.port(), certificates.caFile, "localhost", "127.0.0.1"};
  EXPECT_EQ(sendOverTls(target, "GET", "/__admin/health").status, 200u);
  // The clients connected in index order, so the first one is the oldest.
  EXPECT_TRUE(stalled[0]->closedByServer()) << "the oldest handshake made room";
  EXPECT_EQ(server.stop(), 0);
}

// The real program on an address that is not loopback: refused without keys
// and TLS, started with --insecure-open (and warned about), started quietly
// with both.
TEST(ExposedStartTest, ANetworkAddressNeedsKeysAndTlsOrTheOperatorsWord) {
  TemporaryDirectory directory;
  ServerProcess::Options options;
  // Port 0 lets the system pick a free port.
  options.listen = "0.0.0.0:0";
  // The braces matter: ServerProcess(options); would declare a new variable named options instead
  // of starting a server. The constructor throws when the program does not come up.
  EXPECT_THROW(ServerProcess{options}, std::runtime_error);
  options.extraArguments = {"--insecure-open"};
  ServerProcess open(options);
  EXPECT_EQ(open.stop(), 0);
  const TestCertificates certificates = makeCertificates(directory.path());
  options.database = directory.file("exposed.db");
  // Replaces the list, so --insecure-open is gone and this start rests on keys and TLS alone.
  options.extraArguments = {"--auth", "required", "--tls-cert", certificates.certificateFile,
                            "--tls-key", certificates.keyFile};
  ServerProcess secure(options);
  // rfind with position 0 looks at the very start, so this asks whether the URL begins with https
  // and the address.
  EXPECT_EQ(secure.url().rfind("https://0.0.0.0:", 0), 0u) << secure.url();
  EXPECT_EQ(secure.stop(), 0);
}

}  // namespace
}  // namespace testing
}  // namespace vela
