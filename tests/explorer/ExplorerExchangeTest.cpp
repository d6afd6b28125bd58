// The explorer's exchange in a running service: what it records of each kind
// of answer, and what its own paths answer.
#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "RawHttpClient.h"
#include "app/ServiceRuntime.h"
#include "explorer/Explorer.h"
#include "protocol/OperationTable.h"
#include "protocol/ResultCode.h"

namespace vela {
namespace server {
namespace {

using vela::testing::RawHttpClient;
using vela::testing::RawResponse;

class ExplorerExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RuntimeOptions options;
    options.databasePath = ":memory:";
    options.listen = ListenAddress{"127.0.0.1", 0};
    options.threads = 2;
    options.faultInjection = true;
    installExplorer(options);
    runtime_ = std::make_unique<ServiceRuntime>(options);
    runtime_->start();
  }
  void TearDown() override {
    runtime_->stop();
    runtime_->wait();
  }

  // headers: whole lines, each ending in \r\n.
  RawResponse send(const std::string& method, const std::string& target, const std::string& body = "",
                const std::string& headers = "Host: localhost\r\n") {
    std::optional<RawResponse> response =
        RawHttpClient(runtime_->port()).exchange(method, target, headers, body);
    if (!response) ADD_FAILURE() << "no answer to " << method << " " << target;
    return response.value_or(RawResponse{});
  }

  // The recorded entries once there are count of them: an exchange is
  // recorded when its answer is sent, which may be just after the client
  // has read it.
  web::json::array entries(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      const RawResponse response = send("GET", "/__explorer/traffic?after=0");
      web::json::value answer = web::json::value::parse(response.body());
      web::json::array list = answer.at("data").at("entries").as_array();
      if (list.size() >= count || std::chrono::steady_clock::now() > deadline) return list;
      std::this_thread::yield();
    }
  }

  // send, then wait until the exchange is recorded: each connection has a
  // thread of its own, so without the wait a later exchange can end first.
  RawResponse sendRecorded(const std::string& method, const std::string& target,
                        const std::string& body = "") {
    RawResponse response = send(method, target, body);
    entries(++recorded_);
    return response;
  }

  std::unique_ptr<ServiceRuntime> runtime_;
  std::size_t recorded_ = 0;
};

TEST_F(ExplorerExchangeTest, RecordsWhoAnsweredAndWhat) {
  sendRecorded("POST", "/thirdtable/namespace/n?owner=o", "null");
  sendRecorded("POST", "/thirdtable/namespace/n?owner=o", "null");
  sendRecorded("POST", "/thirdtable/table/n/t?owner=o", "null");
  sendRecorded("POST", "/thirdtable/table/n/t/rowkeys", R"({"owner":"bodyOwner","partition":"p","rowKeys":["r"]})");
  sendRecorded("POST", "/__admin/faults",
               R"({"fault":"status","pathPrefix":"/thirdtable/namespace/m","status":503,"contentType":"text/plain","body":"busy"})");
  EXPECT_EQ(sendRecorded("GET", "/thirdtable/namespace/m/exist").result_int(), 503u);
  send("GET", "/explorer/");  // the explorer's own requests are not recorded

  const web::json::array list = entries(6);
  ASSERT_EQ(list.size(), 6u);
  const struct {
    const char* path;
    const char* answeredBy;
    int status;  // 0: unknown
    int code;    // 0: none
    const char* owner;
    const char* operation;
  } expected[] = {
      {"/thirdtable/namespace/n", "service", 200, 10000, "o", "createNamespace"},
      {"/thirdtable/namespace/n", "service", 200, 10003, "o", "createNamespace"},
      {"/thirdtable/table/n/t", "service", 200, 10000, "o", "createTable"},
      {"/thirdtable/table/n/t/rowkeys", "service", 200, 10006, "bodyOwner", "getRow"},
      {"/__admin/faults", "admin", 0, 0, "", "admin"},
      {"/thirdtable/namespace/m/exist", "fault", 0, 0, "", "existNamespace"},
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const web::json::value& entry = list.at(i);
    const auto& e = expected[i];
    SCOPED_TRACE(e.path);
    EXPECT_EQ(entry.at("path").as_string(), e.path);
    EXPECT_EQ(entry.at("answeredBy").as_string(), e.answeredBy);
    EXPECT_EQ(entry.at("status").is_null() ? 0 : entry.at("status").as_integer(), e.status);
    EXPECT_EQ(entry.at("code").is_null() ? 0 : entry.at("code").as_integer(), e.code);
    EXPECT_EQ(entry.at("owner").is_null() ? "" : entry.at("owner").as_string(), e.owner);
    EXPECT_EQ(entry.at("operation").as_string(), e.operation);
    EXPECT_FALSE(entry.at("fromExplorer").as_bool());
  }
  const web::json::value refusal = web::json::value::parse(list.at(1).at("answer").as_string());
  EXPECT_EQ(list.at(1).at("message").as_string(), refusal.at("message").as_string());
  EXPECT_FALSE(refusal.at("message").as_string().empty());
  EXPECT_EQ(list.at(3).at("request").as_string(),
            R"({"owner":"bodyOwner","partition":"p","rowKeys":["r"]})");
}

TEST_F(ExplorerExchangeTest, ServesItsOwnPaths) {
  const std::string origin = "Host: localhost\r\nOrigin: http://localhost\r\n";
  const struct {
    const char* method;
    const char* target;
    const std::string headers;
    unsigned status;
    const char* contentType;
  } cases[] = {
      {"GET", "/explorer/", "Host: localhost\r\n", 200, "text/html; charset=utf-8"},
      {"GET", "/explorer/js/main.js", "Host: localhost\r\n", 200, "text/javascript; charset=utf-8"},
      {"GET", "/explorer/explorer.css", "Host: localhost\r\n", 200, "text/css; charset=utf-8"},
      {"GET", "/explorer/js/missing.js", "Host: localhost\r\n", 404, "application/json"},
      {"GET", "/explorer/../main.cpp", "Host: localhost\r\n", 404, "application/json"},
      {"GET", "/explorer", "Host: localhost\r\n", 308, ""},
      {"POST", "/explorer/", origin, 405, "application/json"},
      {"GET", "/__explorer/info", "Host: localhost\r\n", 200, "application/json"},
      {"GET", "/__explorer/nothing", "Host: localhost\r\n", 404, "application/json"},
      {"DELETE", "/__explorer/traffic", origin, 200, "application/json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const RawResponse response = send(c.method, c.target, "", c.headers);
    EXPECT_EQ(response.result_int(), c.status);
    EXPECT_EQ(std::string(response[boost::beast::http::field::content_type]), c.contentType);
    EXPECT_EQ(std::string(response["Content-Security-Policy"]).rfind("default-src 'none';", 0), 0u);
    EXPECT_EQ(std::string(response["X-Content-Type-Options"]), "nosniff");
  }
  EXPECT_EQ(std::string(send("GET", "/explorer")[boost::beast::http::field::location]), "/explorer/");
  const std::string info = send("GET", "/__explorer/info").body();
  EXPECT_EQ(info.substr(0, info.find(R"(,"routes":)")),
            R"({"code":10000,"data":{"faultInjection":true,"auth":false,"rowsPerBatch":1000,"maxPageSize":1000,)"
            R"("trafficEntries":500,"operations":["createNamespace","existNamespace",)"
            R"("deleteNamespace","listTables","createTable","existTable","deleteTable","addRows",)"
            R"("updateRows","deleteRows","getRow","scanRows","listNamespaces","listPartitions",)"
            R"("countRows","scanTable","admin","other"])");
  // The page's paths and codes are the tables', every row of them.
  const web::json::value data = web::json::value::parse(info).at("data");
  const web::json::object& routes = data.at("routes").as_object();
  EXPECT_EQ(routes.size(), operationTable().size());
  for (const OperationEntry& op : operationTable()) {
    const web::json::value& route = data.at("routes").at(std::string(op.name));
    EXPECT_EQ(route.at("method").as_string(), op.method) << op.name;
    EXPECT_EQ(route.at("path").as_string(), "/" + std::string(op.path)) << op.name;
  }
  EXPECT_EQ(data.at("routes").at("scanRows").at("path").as_string(),
            "/thirdtable/table/{namespace}/{table}/data");
  const web::json::object& codes = data.at("codes").as_object();
  EXPECT_EQ(codes.size(), std::size(kResultCodeNames));
  for (const ResultCodeName& code : kResultCodeNames) {
    EXPECT_EQ(data.at("codes").at(code.name).as_number().to_int64(), static_cast<int64_t>(code.code))
        << code.name;
  }
  EXPECT_EQ(data.at("codes").at("entity tag mismatch").as_integer(), 10009);
}

}  // namespace
}  // namespace server
}  // namespace vela
