// What the metrics layer counts of every exchange of the chain: requests by
// operation and result code, answers by HTTP status, body bytes in and out
// and the time to answer, by operation. Every label value comes from a fixed
// table (operations, result codes, statuses), never from the request, so no
// owner, name or key can become a label. record() is lock-free (the adds of
// ShardedCounters); expose() may run at the same time.
#pragma once

#include <chrono>
#include <cstddef>

#include "counters/Histogram.h"
#include "counters/ShardedCounters.h"
#include "http/HttpConnection.h"
#include "metrics/Exposition.h"
#include "metrics/OperationNames.h"

namespace vela {
namespace server {

class RequestMetrics {
 public:
  explicit RequestMetrics(std::size_t shards = ShardedCounters::kShards);

  const OperationNames& operations() const { return operations_; }

  // operation: an index of operations().
  void record(std::size_t operation, const Outcome& outcome, std::size_t requestBodyBytes,
              std::chrono::steady_clock::duration took) noexcept;

  void expose(Exposition& out) const;

  // Result codes 10000 to 10000 + kCodeRoom - 1 are labelled by number;
  // any other as "other", and an answer that is no envelope as "none".
  static constexpr std::size_t kCodeRoom = 30;

 private:
  static constexpr std::size_t kCodes = kCodeRoom + 2;  // none, the room, other
  std::size_t requestSlot(std::size_t operation, std::size_t code) const {
    return operation * kCodes + code;
  }
  std::size_t statusSlot(std::size_t status) const;
  std::size_t bytesInSlot(std::size_t operation) const;
  std::size_t bytesOutSlot(std::size_t operation) const;

  OperationNames operations_;
  ShardedCounters counts_;
  HistogramSet durations_;
};

}  // namespace server
}  // namespace vela
