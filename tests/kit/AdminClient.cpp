/*
 * Drives a server's administrative endpoints and turns its statistics into counts that tests can
 * compare. Every operation goes through call, which makes one request, checks the envelope and
 * hands back its data. AnswerCounts keeps the server's entries as a flat list, and its queries are
 * sums over that list. Subtracting an earlier reading with since leaves the answers given between
 * the two.
 */
#include "AdminClient.h"

#include <map>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "RawHttpClient.h"

namespace vela {
namespace testing {

// A missing member or one of the wrong type throws. The totals are read as 64-bit numbers, the
// status and code as int.
AnswerCounts::AnswerCounts(const web::json::value& stats)
    : requests(stats.at("requests").as_number().to_int64()),
      faultsApplied(stats.at("faultsApplied").as_number().to_int64()) {
  for (const web::json::value& answer : stats.at("answers").as_array()) {
    entries.push_back({answer.at("method").as_string(), answer.at("status").as_integer(),
                       answer.at("code").as_integer(), answer.at("count").as_number().to_int64()});
  }
}

// One method and code can have several entries, one for each status: PUT 200 10009 x3 and PUT 409
// 10009 x2 add up to 5. No match gives 0.
int64_t AnswerCounts::of(const std::string& method, int code) const {
  int64_t total = 0;
  for (const Entry& entry : entries) {
    if (entry.method == method && entry.code == code) total += entry.count;
  }
  return total;
}

int64_t AnswerCounts::ofMethod(const std::string& method) const {
  int64_t total = 0;
  for (const Entry& entry : entries) {
    if (entry.method == method) total += entry.count;
  }
  return total;
}

// The status is a lower bound with no upper one: 500 counts answers of 500 and 503 but not of 404.
int64_t AnswerCounts::withStatusFrom(int status) const {
  int64_t total = 0;
  for (const Entry& entry : entries) {
    if (entry.status >= status) total += entry.count;
  }
  return total;
}

int64_t AnswerCounts::withCode(int code) const {
  int64_t total = 0;
  for (const Entry& entry : entries) {
    if (entry.code == code) total += entry.count;
  }
  return total;
}

// Both readings go into one map, so an entry found in just one of them still counts: 5 now against
// 3 before leaves 2. The result is ordered by method, status and code.
AnswerCounts AnswerCounts::since(const AnswerCounts& earlier) const {
  using Key = std::tuple<std::string, int, int>;
  std::map<Key, int64_t> difference;
  for (const Entry& entry : entries)
    difference[{entry.method, entry.status, entry.code}] += entry.count;
  for (const Entry& entry : earlier.entries)
    difference[{entry.method, entry.status, entry.code}] -= entry.count;
  AnswerCounts result;
  result.requests = requests - earlier.requests;
  result.faultsApplied = faultsApplied - earlier.faultsApplied;
  for (const auto& [key, count] : difference) {
    // Unchanged entries are dropped. Negative ones stay, as when resetCounts ran between the
    // readings.
    if (count != 0)
      result.entries.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), count});
  }
  return result;
}

std::string AnswerCounts::describe() const {
  std::string text;
  for (const Entry& entry : entries) {
    if (!text.empty()) text += ", ";
    text += entry.method + " " + std::to_string(entry.status) + " " + std::to_string(entry.code) +
            " x" + std::to_string(entry.count);
  }
  return text.empty() ? "no answers" : text;
}

web::json::value AdminClient::call(const std::string& method, const std::string& path,
                                   const std::string& body) {
  RawHttpClient client(port_);
  const RawResponse response = client.send(method, path, body, false);
  std::error_code error;
  // The overload with an error code lets a body that is not JSON reach the exception below, which
  // shows the status and the raw text.
  const web::json::value envelope = web::json::value::parse(response.body(), error);
  if (response.result_int() != 200 || error || !envelope.has_field("code") ||
      envelope.at("code").as_integer() != 10000) {
    throw std::runtime_error(method + " " + path + " answered " +
                             std::to_string(response.result_int()) + ": " + response.body());
  }
  return envelope.at("data");
}

void AdminClient::addFault(const std::string& ruleJson) {
  call("POST", "/__admin/faults", ruleJson);
}

void AdminClient::clearFaults() { call("DELETE", "/__admin/faults"); }

int64_t AdminClient::pendingFaults() {
  int64_t total = 0;
  // The value needs a name: as_array refers into it, and a temporary would be gone before the loop
  // ran.
  const web::json::value rules = call("GET", "/__admin/faults");
  for (const web::json::value& rule : rules.as_array())
    total += rule.at("remaining").as_number().to_int64();
  return total;
}

AnswerCounts AdminClient::counts() { return AnswerCounts(call("GET", "/__admin/stats")); }

void AdminClient::resetCounts() { call("DELETE", "/__admin/stats"); }

// False means another status text in a good envelope; a refused request throws from call.
bool AdminClient::healthy() {
  return call("GET", "/__admin/health").at("status").as_string() == "ok";
}

}  // namespace testing
}  // namespace vela
