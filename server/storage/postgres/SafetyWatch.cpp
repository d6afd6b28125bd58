#include "storage/postgres/SafetyWatch.h"

#include <chrono>
#include <iostream>

#include "storage/postgres/Connection.h"

namespace vela {
namespace server {
namespace pg {
namespace {

constexpr std::chrono::seconds kPeriod{2};

// One row. The standbys' sync_state is visible to superusers and members of
// pg_read_all_stats (pg_monitor) only; NULL for the others.
constexpr char kSafety[] =
    "SELECT current_setting('synchronous_standby_names') <> '' AND "
    "       current_setting('synchronous_commit') IN ('on', 'remote_write', 'remote_apply'), "
    "  CASE WHEN pg_has_role('pg_read_all_stats', 'USAGE') THEN "
    "    (SELECT count(*) FROM pg_stat_replication WHERE sync_state IN ('sync', 'quorum')) END, "
    "  current_setting('archive_mode') <> 'off', "
    "  a.failed_count, "
    "  a.last_failed_time IS NOT NULL AND "
    "    (a.last_archived_time IS NULL OR a.last_failed_time > a.last_archived_time), "
    "  coalesce(a.last_failed_wal, ''), coalesce(a.last_failed_time::text, '') "
    "FROM pg_stat_archiver a";

// Sets gauge to value; true when it changed from a value read before.
bool change(std::atomic<int64_t>& gauge, int64_t value) {
  const int64_t before = gauge.exchange(value, std::memory_order_relaxed);
  return before >= 0 && before != value;
}

}  // namespace

SafetyWatch::SafetyWatch(std::string uri, std::string applicationName, StoreCounters& counters)
    : uri_(std::move(uri)),
      applicationName_(std::move(applicationName)),
      counters_(counters),
      thread_(kPeriod, PeriodicThread::First::AtOnce, [this] { turn(); }) {}

SafetyWatch::~SafetyWatch() = default;

void SafetyWatch::turn() {
  try {
    if (!database_) database_ = std::make_unique<Connection>(uri_, applicationName_);
    readOnce(*database_);
  } catch (const PgError&) {
    // The database is away (a failover, a restart): the last reading
    // stands until it can be read again, on a connection made anew.
    database_.reset();
  }
}

void SafetyWatch::readOnce(Connection& database) {
  const Result row = database.run(kSafety);
  const bool waits = row.boolean(0, 0);
  if (change(counters_.commitsWaitForStandby, waits ? 1 : 0)) {
    counters_.standbyLost.store(waits ? 0 : 1, std::memory_order_relaxed);
    std::cerr << (waits ? "velatable-server: database: commits wait for a synchronous standby again"
                        : "velatable-server: database: commits are acknowledged by the primary "
                          "alone (synchronous_standby_names is empty): until a standby is back, "
                          "losing the primary loses them")
              << std::endl;
  }
  counters_.synchronousStandbys.store(row.isNull(0, 1) ? -1 : row.integer(0, 1),
                                      std::memory_order_relaxed);
  if (!row.boolean(0, 2)) {
    counters_.walArchiveFailing.store(-1, std::memory_order_relaxed);
    counters_.walArchiveFailures.store(-1, std::memory_order_relaxed);
    return;
  }
  counters_.walArchiveFailures.store(row.integer(0, 3), std::memory_order_relaxed);
  const bool failing = row.boolean(0, 4);
  const int64_t before = counters_.walArchiveFailing.exchange(failing ? 1 : 0);
  if (failing && before != 1) {
    std::cerr << "velatable-server: database: archiving WAL fails (segment " << row.string(0, 5)
              << " at " << row.string(0, 6) << ", " << row.integer(0, 3)
              << " failures): what is written since is not in the archive" << std::endl;
  } else if (!failing && before == 1) {
    std::cerr << "velatable-server: database: archiving WAL works again" << std::endl;
  }
}

}  // namespace pg
}  // namespace server
}  // namespace vela
