// What a store counts as it works, for the service's metrics, in terms
// every backend shares: units waiting for a writer, units per commit and the
// commit's time, the pool of database connections, reconnects and the
// transactions run again after a conflict. The backend fills it (the shared
// WriteQueue the depth); a backend without a pool or retries leaves those
// at zero. Lock-free; written on the writer and I/O threads, read by a
// scrape at any time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "counters/Histogram.h"

namespace vela {
namespace server {

struct StoreCounters {
  enum Retry : std::size_t {
    kSerializationFailure,  // SQLSTATE 40001
    kDeadlock,              // 40P01
    kUniqueViolation,       // 23505: an insert raced another transaction's
    kBatchRefused,          // an update sent with its commit refused a row
    kRetryKinds
  };

  // A write transaction committed with units units of work in took.
  void committed(std::size_t units, std::chrono::steady_clock::duration took) noexcept {
    unitsPerCommit.observe(0, units);
    commitDurations.observe(0, took);
  }
  void retried(Retry why) noexcept { retries[why].fetch_add(1, std::memory_order_relaxed); }

  // Units submitted and not yet taken by a writer.
  std::atomic<int64_t> queuedUnits{0};
  // The writers are few: one shard each.
  HistogramSet unitsPerCommit{unitBuckets(), 1, 4};
  HistogramSet commitDurations{durationBuckets(), 1, 4};

  // Pooled database connections (0: the backend has no pool) and those lent out.
  std::atomic<int64_t> poolConnections{0};
  std::atomic<int64_t> poolInUse{0};
  // Broken connections made again, and attempts that failed.
  std::atomic<uint64_t> reconnects{0};
  std::atomic<uint64_t> failedReconnects{0};
  std::atomic<uint64_t> retries[kRetryKinds] = {};

  // What the database says of the copies behind its acknowledgements, where
  // the backend reads it (PostgreSQL: pg/SafetyWatch.h); -1: not read (yet).
  // 1 while a commit waits for a synchronous standby.
  std::atomic<int64_t> commitsWaitForStandby{-1};
  // Standbys acknowledging commits now; -1 where the database user may not see them.
  std::atomic<int64_t> synchronousStandbys{-1};
  // 1 once commits waited for a standby and no longer do: the primary
  // acknowledges alone (its loss loses them).
  std::atomic<int64_t> standbyLost{0};
  // 1 while the last archiving of a WAL segment failed; -1: no archiving.
  std::atomic<int64_t> walArchiveFailing{-1};
  // Failed archive attempts the database counted (from its statistics reset).
  std::atomic<int64_t> walArchiveFailures{-1};
};

}  // namespace server
}  // namespace vela
