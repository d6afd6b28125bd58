// GET /__admin/metrics of the real velatable-server, scraped while clients
// load it: the counters against the requests the test made, the HTTP side's
// refusals and body budget, and no owner in the text. On both backends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProtocolClient.h"
#include "RawHttpClient.h"
#include "ServerProcess.h"
#include "TestStore.h"

namespace vela {
namespace testing {
namespace {

// A scrape as series text ("name{labels}") to value. Every line that is no
// comment must be one sample; a line of another shape fails the test.
using Scrape = std::map<std::string, double>;

Scrape parse(const std::string& text) {
  Scrape samples;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.rfind(' ');
    EXPECT_NE(space, std::string::npos) << line;
    if (space == std::string::npos) continue;
    samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return samples;
}

std::string scrapeText(uint16_t port) {
  RawHttpClient client(port);
  const RawResponse response = client.send("GET", "/__admin/metrics", "", false);
  EXPECT_EQ(response.result_int(), 200u);
  EXPECT_EQ(response[boost::beast::http::field::content_type],
            "text/plain; version=0.0.4; charset=utf-8");
  return response.body();
}

double valueOf(const Scrape& scrape, const std::string& series) {
  const auto found = scrape.find(series);
  return found == scrape.end() ? 0 : found->second;
}

std::string requests(const std::string& operation, const std::string& code) {
  return "velatable_requests_total{operation=\"" + operation + "\",code=\"" + code + "\"}";
}

std::string byOperation(const std::string& name, const std::string& operation) {
  return name + "{operation=\"" + operation + "\"}";
}

// What one client sent and got, by operation.
struct Sent {
  std::map<std::string, int> answers;  // "addRows 10000" -> how many
  std::map<std::string, double> bodyBytesIn, bodyBytesOut;

  void note(const std::string& operation, const std::string& body, const Reply& reply) {
    ++answers[operation + " " + std::to_string(reply.code)];
    bodyBytesIn[operation] += body.size();
    bodyBytesOut[operation] += reply.body.size();
  }
  void add(const Sent& other) {
    for (const auto& [key, count] : other.answers) answers[key] += count;
    for (const auto& [key, bytes] : other.bodyBytesIn) bodyBytesIn[key] += bytes;
    for (const auto& [key, bytes] : other.bodyBytesOut) bodyBytesOut[key] += bytes;
  }
};

constexpr int kClients = 4;
constexpr int kRounds = 150;
const char* const kOwnerStem = "metrics-owner-zq";

// One client's load: its namespace and table, then rounds of a write, a
// read, a refused update and a path that is no operation.
Sent load(uint16_t port, int client) {
  const std::string owner = kOwnerStem + std::to_string(client);
  const std::string ns = "metrics-ns-" + std::to_string(client);
  ProtocolClient protocol(port, owner);
  Sent sent;
  auto call = [&](const std::string& operation, const std::string& method,
                  const std::string& target, const std::string& body) {
    const Reply reply = protocol.send(method, target, body);
    EXPECT_NE(reply.status, 0u) << operation;
    sent.note(operation, body, reply);
    return reply;
  };
  call("createNamespace", "POST", "/thirdtable/namespace/" + ns + "?owner=" + owner, "null");
  call("createTable", "POST", "/thirdtable/table/" + ns + "/t?owner=" + owner, "null");
  for (int round = 0; round < kRounds; ++round) {
    const std::string key = "r" + std::to_string(round);
    call("addRows", "POST", "/thirdtable/table/" + ns + "/t/row/batch",
         "{\"owner\":\"" + owner + "\",\"rows\":[" + rowJson("p", key, round) + "]}");
    call("getRow", "POST", "/thirdtable/table/" + ns + "/t/rowkeys",
         "{\"owner\":\"" + owner + "\",\"partition\":\"p\",\"rowKeys\":[\"" + key + "\"]}");
    call("updateRows", "PUT", "/thirdtable/table/" + ns + "/t/data/batch?owner=" + owner,
         "{\"condition\":[" + rowJson("p", key, 1, "stale") + "],\"owner\":\"" + owner + "\"}");
    call("other", "GET", "/thirdtable/no-such-operation?owner=" + owner, "");
  }
  return sent;
}

class MetricsTest : public ::testing::Test {
 protected:
  ServerProcess server_;
};

TEST_F(MetricsTest, CountsAgreeWithTheRequestsMadeWhileScrapedUnderLoad) {
  const Scrape before = parse(scrapeText(server_.port()));

  std::atomic<bool> loading{true};
  std::vector<Scrape> during;
  std::vector<std::string> texts;
  std::thread scraper([&] {
    while (loading.load()) {
      texts.push_back(scrapeText(server_.port()));
      during.push_back(parse(texts.back()));
    }
  });
  std::vector<Sent> sent(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] { sent[i] = load(server_.port(), i); });
  }
  for (auto& client : clients) client.join();
  loading = false;
  scraper.join();
  const std::string lastText = scrapeText(server_.port());
  const Scrape after = parse(lastText);
  texts.push_back(lastText);

  Sent total;
  for (const Sent& one : sent) total.add(one);
  // What the test made, by operation and result code.
  EXPECT_EQ(total.answers["addRows 10000"], kClients * kRounds);
  EXPECT_EQ(total.answers["updateRows 10009"], kClients * kRounds);
  EXPECT_EQ(total.answers["other 10001"], kClients * kRounds);
  for (const auto& [key, count] : total.answers) {
    const std::string operation = key.substr(0, key.find(' '));
    const std::string code = key.substr(key.find(' ') + 1);
    EXPECT_EQ(
        valueOf(after, requests(operation, code)) - valueOf(before, requests(operation, code)),
        count)
        << key;
    const std::string histogram = "velatable_request_duration_seconds";
    const double answered = valueOf(after, byOperation(histogram + "_count", operation)) -
                            valueOf(before, byOperation(histogram + "_count", operation));
    EXPECT_EQ(answered, count) << key;
    EXPECT_EQ(valueOf(after, "velatable_request_duration_seconds_bucket{operation=\"" + operation +
                                 "\",le=\"+Inf\"}"),
              valueOf(after, byOperation(histogram + "_count", operation)))
        << key;
  }
  for (const auto& [operation, bytes] : total.bodyBytesIn) {
    EXPECT_EQ(valueOf(after, byOperation("velatable_request_body_bytes_total", operation)), bytes)
        << operation;
    EXPECT_EQ(valueOf(after, byOperation("velatable_response_body_bytes_total", operation)),
              total.bodyBytesOut[operation])
        << operation;
  }
  // The service's 404s are the only answers not 200 (the scrapes are 200 too).
  EXPECT_EQ(valueOf(after, "velatable_responses_total{status=\"404\"}"), kClients * kRounds);

  // Every write went through the queue and out of it; refused units commit
  // inside a group on SQLite and roll back alone on PostgreSQL.
  const int writes = kClients * (2 + kRounds);
  EXPECT_EQ(valueOf(after, "velatable_store_queued_units"), 0);
  const double units = valueOf(after, "velatable_store_commit_units_sum");
  EXPECT_GE(units, writes);
  EXPECT_LE(units, writes + kClients * kRounds);
  EXPECT_GE(valueOf(after, "velatable_store_commit_duration_seconds_count"),
            valueOf(after, "velatable_store_commit_units_count"));
  if (onPostgres()) {
    EXPECT_GT(valueOf(after, "velatable_store_pool_connections"), 0);
    EXPECT_EQ(valueOf(after, "velatable_store_pool_connections_in_use"), 0);
  } else {
    EXPECT_EQ(valueOf(after, "velatable_store_pool_connections"), 0);
  }
  EXPECT_GE(valueOf(after, "velatable_http_accepted_connections_total"), kClients);

  // Scrapes during the load: counters never go back.
  ASSERT_GE(during.size(), 2u);
  const Scrape* earlier = &before;
  for (const Scrape& scrape : during) {
    for (const auto& [series, value] : *earlier) {
      if (series.find("_total") == std::string::npos) continue;
      EXPECT_GE(valueOf(scrape, series), value) << series;
    }
    earlier = &scrape;
  }
  // Owners and names travel in requests, never into a label.
  for (const std::string& text : texts) {
    ASSERT_EQ(text.find(kOwnerStem), std::string::npos);
    ASSERT_EQ(text.find("metrics-ns-"), std::string::npos);
  }
}

std::string refusals(const std::string& reason) {
  return "velatable_http_refusals_total{reason=\"" + reason + "\"}";
}

// An upload whose header takes 8 MiB of the body budget; its body is never
// sent. The server's "100 Continue" says that it holds the reservation and
// that the connection is busy.
std::unique_ptr<RawHttpClient> holdUpload(uint16_t port) {
  auto held = std::make_unique<RawHttpClient>(port);
  held->write(
      "POST /thirdtable/table/n/t/row/batch HTTP/1.1\r\nHost: x\r\nContent-Length: "
      "8388608\r\nExpect: 100-continue\r\n\r\n");
  const std::optional<RawResponse> interim = held->read();
  EXPECT_TRUE(interim && interim->result_int() == 100);
  return held;
}

TEST(MetricsLimitsTest, RefusalsOfTheHttpSideAndTheBodyBudgetAreCounted) {
  ServerProcess::Options options;
  options.extraArguments = {"--max-body-memory", "8"};
  ServerProcess server(options);
  const uint16_t port = server.port();
  const Scrape before = parse(scrapeText(port));
  const struct {
    std::string bytes;
    unsigned status;
    const char* reason;
  } refused[] = {
      {"NOT HTTP AT ALL\r\n\r\n", 400, "malformed"},
      {"POST /thirdtable/x HTTP/1.1\r\nHost: x\r\nContent-Length: 8388609\r\n\r\n", 413,
       "body_too_large"},
      {"GET /thirdtable/x HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70 * 1024, 'a') +
           "\r\n\r\n",
       431, "header_too_large"},
  };
  for (const auto& request : refused) {
    RawHttpClient client(port);
    client.write(request.bytes);
    const std::optional<RawResponse> answer = client.read();
    ASSERT_TRUE(answer) << request.reason;
    EXPECT_EQ(answer->result_int(), request.status) << request.reason;
  }
  const auto held = holdUpload(port);
  const Scrape holding = parse(scrapeText(port));
  EXPECT_EQ(valueOf(holding, "velatable_http_body_budget_used_bytes"), 8388608);
  EXPECT_EQ(valueOf(holding, "velatable_http_body_budget_bytes"), 8388608);
  {
    RawHttpClient client(port);
    EXPECT_EQ(client.send("POST", "/thirdtable/namespace/n?owner=o", "null").result_int(), 503u);
  }
  const Scrape after = parse(scrapeText(port));
  for (const char* reason : {"malformed", "body_too_large", "header_too_large", "body_budget"}) {
    EXPECT_EQ(valueOf(after, refusals(reason)) - valueOf(before, refusals(reason)), 1) << reason;
  }
  // Refused before any route: no request of the chain counts them.
  EXPECT_EQ(valueOf(after, requests("other", "10001")), 0);
  EXPECT_EQ(valueOf(after, requests("createNamespace", "10011")), 0);
}

TEST(MetricsLimitsTest, AConnectionRefusedAtTheLimitIsCounted) {
  ServerProcess::Options options;
  options.extraArguments = {"--max-connections", "1"};
  ServerProcess server(options);
  // The one connection busy: a newcomer finds none idle to make room.
  auto held = holdUpload(server.port());
  {
    RawHttpClient newcomer(server.port());
    const std::optional<RawResponse> answer = newcomer.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 503u);
  }
  held.reset();
  int refusedScrapes = 0;
  // The scrapes refused while the upload's connection goes count too.
  Scrape scrape;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // A refused one may also fail to send: the server closed at once.
    try {
      RawHttpClient client(server.port());
      const RawResponse response = client.send("GET", "/__admin/metrics", "", false);
      if (response.result_int() == 200) {
        scrape = parse(response.body());
        break;
      }
    } catch (const std::exception&) {
    }
    ++refusedScrapes;
  }
  EXPECT_EQ(valueOf(scrape, refusals("connection_limit")), 1 + refusedScrapes);
  EXPECT_EQ(valueOf(scrape, "velatable_http_connection_limit"), 1);
  EXPECT_EQ(valueOf(scrape, "velatable_http_open_connections"), 1);
}

TEST_F(MetricsTest, OnlyGetIsAnswered) {
  RawHttpClient client(server_.port());
  const RawResponse refused = client.send("POST", "/__admin/metrics", "null");
  EXPECT_EQ(refused.result_int(), 405u);
  EXPECT_EQ(refused[boost::beast::http::field::allow], "GET");
  EXPECT_EQ(refused.body(), R"({"code":10001,"data":null,"message":"the path takes GET"})");
}

}  // namespace
}  // namespace testing
}  // namespace vela
