// The defences against pages of other sites and against answers a browser
// could run, on a real socket: the Host allow-list and the same-origin rule
// for changes (with and without the explorer), one Host per request, the
// guard headers on every answer, and owners masked and shown however their
// name is encoded.
#include <gtest/gtest.h>

#include <cpprest/json.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "RawHttpClient.h"
#include "TemporaryDirectory.h"
#include "app/ServiceRuntime.h"
#include "explorer/Explorer.h"

namespace vela {
namespace server {
namespace testing {
namespace {

using namespace vela::testing;  // the kit's raw client

struct Service {
  explicit Service(bool explorer, const std::string& accessLog = "") {
    RuntimeOptions options;
    options.databasePath = ":memory:";
    options.listen = {"127.0.0.1", 0};
    options.threads = 2;
    options.readThreads = 2;
    options.faultInjection = true;
    options.accessLog = accessLog;
    options.allowedHosts = {"db.internal"};
    if (explorer) installExplorer(options);
    runtime = std::make_unique<ServiceRuntime>(options);
    runtime->start();
  }

  // One request with the header lines given (each ending in \r\n).
  RawResponse send(const std::string& method, const std::string& target,
                   const std::string& headers, const std::string& body = "") {
    std::optional<RawResponse> response =
        RawHttpClient(runtime->port()).exchange(method, target, headers, body);
    if (!response) ADD_FAILURE() << "no answer to " << method << " " << target;
    return response.value_or(RawResponse{});
  }

  std::unique_ptr<ServiceRuntime> runtime;
};

// What a hostile page can send: under its own name resolved to 127.0.0.1
// (rebinding), or from its own origin (a no-cors write). Each is refused
// with the explorer on and off; the clients that are no browser pass.
TEST(BrowserDefenceTest, OnlyNamesOfThisServiceAndSameOriginChangesPass) {
  for (const bool explorer : {false, true}) {
    SCOPED_TRACE(explorer ? "with the explorer" : "without the explorer");
    Service service(explorer);
    const std::string port = std::to_string(service.runtime->port());
    const std::string here = "Host: 127.0.0.1:" + port + "\r\n";
    service.send("POST", "/thirdtable/namespace/app?owner=app1", here, "null");
    const struct {
      const char* what;
      const char* method;
      std::string target;
      std::string headers;
      unsigned status;
    } cases[] = {
        {"curl and the library", "GET", "/thirdtable/tools/namespaces?owner=app1", here, 200},
        {"localhost", "GET", "/thirdtable/namespace/app/tables?owner=app1",
         "Host: localhost:" + port + "\r\n", 200},
        {"a name given by --allow-host", "GET", "/thirdtable/namespace/app/tables?owner=app1",
         "Host: DB.internal:" + port + "\r\n", 200},
        {"a rebound name reads no rows", "GET", "/thirdtable/tools/namespaces?owner=app1",
         "Host: evil.example:" + port + "\r\n", 403},
        {"nor the fault rules", "GET", "/__admin/faults", "Host: evil.example:" + port + "\r\n",
         403},
        {"nor partitions", "GET", "/thirdtable/namespace/app/tables?owner=app1",
         "Host: evil.example\r\n", 403},
        {"a cross-site write", "POST", "/thirdtable/namespace/planted?owner=app1",
         here + "Origin: http://evil.example\r\n", 403},
        {"a cross-site fault rule", "POST", "/__admin/faults",
         here + "Origin: http://127.0.0.1:1\r\n", 403},
        {"an opaque origin", "DELETE", "/__admin/faults", here + "Origin: null\r\n", 403},
        {"a same-origin write", "POST", "/thirdtable/namespace/mine?owner=app1",
         here + "Origin: http://127.0.0.1:" + port + "\r\n", 200},
        {"a cross-site read with an Origin is the Host's to judge", "GET",
         "/thirdtable/namespace/app/exist", here + "Origin: http://evil.example\r\n", 200},
        {"two Host headers", "GET", "/thirdtable/namespace/app/exist",
         here + "Host: evil.example\r\n", 400},
        {"no Host in HTTP/1.1", "GET", "/thirdtable/namespace/app/exist", "", 400},
    };
    for (const auto& c : cases) {
      const std::string body = std::string(c.method) == "POST" && c.target.find("faults") != std::string::npos
                                   ? R"({"fault":"status","status":200,"contentType":"text/html","body":"<script></script>"})"
                                   : std::string(c.method) == "POST" ? "null" : "";
      const RawResponse answer = service.send(c.method, c.target, c.headers, body);
      EXPECT_EQ(answer.result_int(), c.status) << c.what << ": " << answer.body();
    }
    // A load balancer's health check in HTTP/1.0 names no host; no browser
    // sends such a request.
    RawHttpClient balancer(service.runtime->port());
    balancer.write("GET /__admin/health HTTP/1.0\r\n\r\n");
    const std::optional<RawResponse> health = balancer.read();
    ASSERT_TRUE(health);
    EXPECT_EQ(health->result_int(), 200u);

    const RawResponse planted =
        service.send("GET", "/thirdtable/namespace/planted/exist", here);
    EXPECT_EQ(planted.body(), R"({"code":10000,"data":false})") << "the cross-site write did nothing";
    EXPECT_EQ(service.send("GET", "/__admin/faults", here).body(), R"({"code":10000,"data":[]})")
        << "no cross-site fault rule was added";
    const RawResponse refused = service.send("GET", "/thirdtable/namespace/app/exist",
                                             "Host: evil.example\r\n");
    EXPECT_EQ(refused.body(),
              R"({"code":10006,"data":null,"message":"the Host header \"evil.example\" names )"
              R"(neither this service's address, localhost nor a name given by --allow-host"})");
  }
}

// No answer is a page a browser would run: every one says nosniff and
// default-src 'none' (the explorer's pages keep their own policy), a
// fault's made-up HTML and the HTTP side's refusals included.
TEST(BrowserDefenceTest, EveryAnswerCarriesTheGuardHeaders) {
  Service service(true);
  const std::string here = "Host: localhost\r\n";
  const std::string origin = here + "Origin: http://localhost\r\n";
  ASSERT_EQ(service.send("POST", "/__admin/faults", here,
                         R"({"fault":"status","pathPrefix":"/thirdtable/namespace/html",)"
                         R"("status":200,"contentType":"text/html","body":"<script>1</script>"})")
                .result_int(),
            200u);
  ASSERT_EQ(service.send("POST", "/__admin/faults", here,
                         R"({"fault":"close-mid-body","pathPrefix":"/thirdtable/namespace/cut"})")
                .result_int(),
            200u);
  const struct {
    const char* method;
    const char* target;
    std::string headers;
    const char* policy;
  } cases[] = {
      {"GET", "/thirdtable/namespace/html/exist", here, "default-src 'none'"},
      {"GET", "/thirdtable/namespace/x/exist", here, "default-src 'none'"},
      {"GET", "/nowhere", here, "default-src 'none'"},
      {"GET", "/__admin/health", here, "default-src 'none'"},
      {"GET", "/__admin/faults", here, "default-src 'none'"},
      {"GET", "/thirdtable/namespace/x/exist", "Host: evil.example\r\n", "default-src 'none'"},
      {"POST", "/thirdtable/table/ns/t/row/batch", here + "Content-Length: 9000000\r\n",
       "default-src 'none'"},
      {"GET", "/explorer/", here, nullptr},
  };
  for (const auto& c : cases) {
    const RawResponse answer = service.send(c.method, c.target, c.headers);
    EXPECT_EQ(answer["X-Content-Type-Options"], "nosniff") << c.target;
    if (c.policy) {
      EXPECT_EQ(answer["Content-Security-Policy"], c.policy) << c.target;
    } else {
      EXPECT_NE(answer["Content-Security-Policy"].find("script-src 'self'"),
                boost::beast::string_view::npos);
    }
  }
  // A spoiled answer is written by the fault layer itself.
  RawHttpClient client(service.runtime->port());
  client.write("GET /thirdtable/namespace/cut/exist HTTP/1.1\r\nHost: localhost\r\n\r\n");
  boost::beast::error_code ending;
  const std::string bytes = client.readUntilClosed(ending);
  EXPECT_NE(bytes.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("Content-Security-Policy: default-src 'none'\r\n"), std::string::npos);
}

// The router decodes a parameter's name: "%6Fwner" is the owner it uses,
// so the access log masks it and the traffic view shows it.
TEST(BrowserDefenceTest, AnEncodedOwnerNameIsMaskedAndShown) {
  TemporaryDirectory directory;
  const std::string logFile = directory.path() + "/access.log";
  Service service(true, logFile);
  const std::string here = "Host: localhost\r\n";
  ASSERT_EQ(service.send("POST", "/thirdtable/namespace/ns?%6Fwner=sekrit", here, "null").body(),
            R"({"code":10000,"data":null})");
  ASSERT_EQ(service.send("GET", "/thirdtable/namespace/ns/tables?owne%72=sekrit", here).body(),
            R"({"code":10000,"data":[]})") << "the encoded name is the owner";
  web::json::array entries = web::json::value::array().as_array();
  for (int tries = 0; tries < 500 && entries.size() < 2; ++tries) {
    const RawResponse listed = service.send("GET", "/__explorer/traffic?after=0", here);
    entries = web::json::value::parse(listed.body()).at("data").at("entries").as_array();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& entry : entries) EXPECT_EQ(entry.at("owner").as_string(), "sekrit");

  service.runtime->stop();
  service.runtime->wait();
  std::ifstream file(logFile);
  std::stringstream lines;
  lines << file.rdbuf();
  EXPECT_EQ(lines.str().find("sekrit"), std::string::npos) << lines.str();
  EXPECT_NE(lines.str().find("/thirdtable/namespace/ns?%6Fwner=* 200"), std::string::npos);
  EXPECT_NE(lines.str().find("/thirdtable/namespace/ns/tables?owne%72=* 200"), std::string::npos);
}

}  // namespace
}  // namespace testing
}  // namespace server
}  // namespace vela
