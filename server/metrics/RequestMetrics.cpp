/*
 * Keeps request counts in one flat array of counters and durations in a histogram per operation,
 * and writes both out as metric families. record() turns an outcome into slot numbers and adds to
 * them; expose() walks the same slots and turns the indexes back into labels. The two directions
 * must agree, so a change to the statuses, codes or slots concerns both.
 */
#include "metrics/RequestMetrics.h"

#include <string>

namespace vela {
namespace server {
namespace {

// The statuses the server answers with; a made-up fault's other status is
// "other", an exchange that ended without an answer "none".
constexpr unsigned kStatuses[] = {200, 400, 401, 403, 404, 405, 408,
                                  413, 429, 431, 500, 502, 503, 504};
constexpr std::size_t kStatusCount = sizeof kStatuses / sizeof kStatuses[0];
// Two places follow the 14 listed statuses: 14 for none and 15 for other. The slot sums below
// count them as kStatusCount + 2.
constexpr std::size_t kNoStatus = kStatusCount;
constexpr std::size_t kOtherStatus = kStatusCount + 1;

std::size_t statusIndex(unsigned status) {
  // 404 is fifth in the list and gives 4; 418 is not listed and gives 15.
  if (status == 0) return kNoStatus;
  for (std::size_t i = 0; i < kStatusCount; ++i) {
    if (kStatuses[i] == status) return i;
  }
  return kOtherStatus;
}

// A result code's place: 0 for none, then the codes by number, then "other".
std::size_t codeIndex(int code) {
  constexpr int kFirst = 10000;
  if (code == 0) return 0;
  if (code >= kFirst && code < kFirst + static_cast<int>(RequestMetrics::kCodeRoom)) {
    // 10000 gives 1 and 10003 gives 4, as 0 is taken by none. expose() undoes this with 10000 +
    // code - 1.
    return static_cast<std::size_t>(code - kFirst) + 1;
  }
  return RequestMetrics::kCodeRoom + 1;
}

std::string statusLabel(std::size_t index) {
  if (index == kNoStatus) return "none";
  if (index == kOtherStatus) return "other";
  return std::to_string(kStatuses[index]);
}

}  // namespace

// The array has room for kCodes slots per operation, then the statuses, then bytes in and bytes
// out with one slot per operation each, hence kCodes + 2. operations_ must be declared before both
// members, as its size is used here.
RequestMetrics::RequestMetrics(std::size_t shards)
    : counts_(operations_.size() * (kCodes + 2) + kStatusCount + 2, shards),
      durations_(durationBuckets(), operations_.size(), shards) {}

std::size_t RequestMetrics::statusSlot(std::size_t status) const {
  return operations_.size() * kCodes + status;
}
// With 10 operations, operation 2 is at 10 * kCodes + 18: past the codes, 16 status slots and two
// operations.
std::size_t RequestMetrics::bytesInSlot(std::size_t operation) const {
  return operations_.size() * kCodes + kStatusCount + 2 + operation;
}
// bytesInSlot() of the operation count is one past its last slot, where bytes out begin: operation
// 2 of 10 is at 10 * kCodes + 28.
std::size_t RequestMetrics::bytesOutSlot(std::size_t operation) const {
  return bytesInSlot(operations_.size()) + operation;
}

// operation must be an index from operations(): it isn't checked here, and a larger one would
// reach slots that belong to other counts.
void RequestMetrics::record(std::size_t operation, const Outcome& outcome,
                            std::size_t requestBodyBytes,
                            std::chrono::steady_clock::duration took) noexcept {
  counts_.add(requestSlot(operation, codeIndex(outcome.resultCode)));
  counts_.add(statusSlot(statusIndex(outcome.status)));
  if (requestBodyBytes > 0) counts_.add(bytesInSlot(operation), requestBodyBytes);
  if (outcome.bodyBytes > 0) counts_.add(bytesOutSlot(operation), outcome.bodyBytes);
  durations_.observe(operation, took);
}

void RequestMetrics::expose(Exposition& out) const {
  const std::size_t operationCount = operations_.size();
  out.family("velatable_requests_total", "counter",
             "Requests answered, by operation and result code (\"none\": the answer is no "
             "envelope).");
  for (std::size_t operation = 0; operation < operationCount; ++operation) {
    for (std::size_t code = 0; code < kCodes; ++code) {
      const uint64_t count = counts_.total(requestSlot(operation, code));
      // Codes not seen yet get no line; the histograms and byte totals below are written for each
      // operation, even at zero.
      if (count == 0) continue;
      // The last index is other, which agrees with codeIndex() only while kCodes is kCodeRoom + 2.
      const std::string label = code == 0            ? "none"
                                : code == kCodes - 1 ? "other"
                                                     : std::to_string(10000 + code - 1);
      out.sample("velatable_requests_total",
                 {{"operation", operations_.name(operation)}, {"code", label}}, count);
    }
  }
  out.family("velatable_responses_total", "counter", "Answers sent, by HTTP status.");
  for (std::size_t status = 0; status < kStatusCount + 2; ++status) {
    const uint64_t count = counts_.total(statusSlot(status));
    if (count > 0)
      out.sample("velatable_responses_total", {{"status", statusLabel(status)}}, count);
  }
  out.family("velatable_request_duration_seconds", "histogram",
             "Time from a request read whole to its answer sent, by operation.");
  for (std::size_t operation = 0; operation < operationCount; ++operation) {
    out.histogram("velatable_request_duration_seconds",
                  {{"operation", operations_.name(operation)}}, durations_.read(operation),
                  durations_.buckets());
  }
  out.family("velatable_request_body_bytes_total", "counter",
             "Bytes of request bodies read, by operation.");
  for (std::size_t operation = 0; operation < operationCount; ++operation) {
    out.sample("velatable_request_body_bytes_total", {{"operation", operations_.name(operation)}},
               counts_.total(bytesInSlot(operation)));
  }
  out.family("velatable_response_body_bytes_total", "counter",
             "Bytes of answer bodies sent, by operation.");
  for (std::size_t operation = 0; operation < operationCount; ++operation) {
    out.sample("velatable_response_body_bytes_total", {{"operation", operations_.name(operation)}},
               counts_.total(bytesOutSlot(operation)));
  }
}

}  // namespace server
}  // namespace vela
