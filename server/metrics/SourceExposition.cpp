#include "metrics/SourceExposition.h"

namespace vela {
namespace server {
namespace {

// Relaxed order is enough here: each count is reported by itself, and no other memory is read on
// the strength of its value.
uint64_t read(const std::atomic<uint64_t>& counter) {
  return counter.load(std::memory_order_relaxed);
}

// A gauge that may be read while it passes zero on its way back up.
uint64_t readGauge(const std::atomic<int64_t>& gauge) {
  // Loaded once, so that the test and the conversion see the same number. Without the clamp a
  // passing -1 would be reported as 18446744073709551615.
  const int64_t value = gauge.load(std::memory_order_relaxed);
  return value < 0 ? 0 : static_cast<uint64_t>(value);
}

// For a family of exactly one sample without labels. The same name goes to both calls, so the
// sample cannot land under another family.
void one(Exposition& out, const char* name, const char* type, const char* help, uint64_t value) {
  out.family(name, type, help);
  out.sample(name, {}, value);
}

}  // namespace

// http.counters is dereferenced without a check, so the caller must have set it.
void exposeHttpSide(Exposition& out, const HttpSideReading& http) {
  const HttpSideCounters& counters = *http.counters;
  one(out, "velatable_http_open_connections", "gauge", "Connections open now.",
      http.openConnections);
  one(out, "velatable_http_connection_limit", "gauge", "Connections open at once at most.",
      http.connectionLimit);
  one(out, "velatable_http_accepted_connections_total", "counter", "Connections accepted.",
      read(counters.accepted));
  one(out, "velatable_http_failed_accepts_total", "counter",
      "Accepts that failed (out of descriptors, say).", read(counters.failedAccepts));
  one(out, "velatable_http_idle_evictions_total", "counter",
      "Idle connections closed to make room at the connection limit.", read(counters.evictedIdle));
  out.family("velatable_http_refusals_total", "counter",
             "Requests and connections refused by the HTTP side before any route, by reason.");
  // Paired with counters.refusals by index: a new or moved refusal kind needs its name at the same
  // place here. If kRefusals grew past the names listed, the array would still compile, with null
  // pointers at its end.
  const char* reasons[HttpSideCounters::kRefusals] = {"malformed",        "body_too_large",
                                                      "header_too_large", "body_budget",
                                                      "connection_limit", "other"};
  for (std::size_t i = 0; i < HttpSideCounters::kRefusals; ++i) {
    out.sample("velatable_http_refusals_total", {{"reason", reasons[i]}},
               read(counters.refusals[i]));
  }
  one(out, "velatable_http_body_budget_bytes", "gauge",
      "Bytes of request bodies that may be held in memory at once.", http.bodyBudgetLimit);
  one(out, "velatable_http_body_budget_used_bytes", "gauge",
      "Bytes of the body budget reserved now.", http.bodyBudgetUsed);
}

void exposeStore(Exposition& out, const StoreCounters& store) {
  one(out, "velatable_store_queued_units", "gauge",
      "Units of work (write requests) waiting for a writer.", readGauge(store.queuedUnits));
  out.family("velatable_store_commit_units", "histogram", "Units of work in one commit.");
  out.histogram("velatable_store_commit_units", {}, store.unitsPerCommit.read(0),
                store.unitsPerCommit.buckets());
  out.family("velatable_store_commit_duration_seconds", "histogram",
             "Time of one write transaction, from its begin to its commit on disk.");
  out.histogram("velatable_store_commit_duration_seconds", {}, store.commitDurations.read(0),
                store.commitDurations.buckets());
  one(out, "velatable_store_pool_connections", "gauge",
      "Database connections in the pool (0: the store has no pool).",
      readGauge(store.poolConnections));
  one(out, "velatable_store_pool_connections_in_use", "gauge",
      "Pooled database connections lent out now.", readGauge(store.poolInUse));
  out.family("velatable_store_reconnects_total", "counter",
             "Broken database connections made again, by result.");
  out.sample("velatable_store_reconnects_total", {{"result", "ok"}}, read(store.reconnects));
  out.sample("velatable_store_reconnects_total", {{"result", "failed"}},
             read(store.failedReconnects));
  out.family("velatable_store_transaction_retries_total", "counter",
             "Transactions run again after a conflict, by reason.");
  const char* reasons[StoreCounters::kRetryKinds] = {"serialization_failure", "deadlock",
                                                     "unique_violation", "batch_refused"};
  for (std::size_t i = 0; i < StoreCounters::kRetryKinds; ++i) {
    out.sample("velatable_store_transaction_retries_total", {{"reason", reasons[i]}},
               read(store.retries[i]));
  }
  exposeDatabaseSafety(out, store);
}

// Only what the backend has read: a store without replication or an
// archive says nothing of them.
void exposeDatabaseSafety(Exposition& out, const StoreCounters& store) {
  const auto known = [&](const char* name, const char* help, const std::atomic<int64_t>& gauge) {
    const int64_t value = gauge.load(std::memory_order_relaxed);
    if (value >= 0) one(out, name, "gauge", help, static_cast<uint64_t>(value));
  };
  known("velatable_store_commits_wait_for_standby",
        "1 while a commit waits for a synchronous standby; 0: the primary acknowledges alone.",
        store.commitsWaitForStandby);
  known("velatable_store_synchronous_standbys", "Standbys that acknowledge commits now.",
        store.synchronousStandbys);
  if (store.commitsWaitForStandby.load(std::memory_order_relaxed) >= 0) {
    known("velatable_store_standby_lost",
          "1 once commits waited for a standby and no longer do, until they do again.",
          store.standbyLost);
  }
  known("velatable_store_wal_archive_failing",
        "1 while the database's last attempt to archive a WAL segment failed.",
        store.walArchiveFailing);
  known("velatable_store_wal_archive_failures",
        "Failed attempts to archive WAL, as the database counts them since its statistics reset.",
        store.walArchiveFailures);
}

}  // namespace server
}  // namespace vela
