// Every instance's sweeper (docs/decisions/0023, "The sweeper"): finishes
// the units whose writer died, without waiting for a reader to meet their
// locks, and removes the objects of dropped tables.
//
// It finds intents through the intent list (vela.intents.<s>, Layout.h):
// each commit puts its intent there beside the intent itself and takes it
// out once the intent is gone, so a sweep with nothing to do is one omap
// read per shard. An entry older than the lease names an intent that is
// gone (the entry is dropped), committed (rolled forward), aborted, or
// pending past its lease (aborted); its locks are cleared, then it is
// removed. Every step is guarded or idempotent, so two sweepers at once,
// or a sweeper beside the writer or a reader, finish a unit once.
#pragma once

#include <rados/librados.hpp>

#include <cstdint>

#include "storage/PeriodicThread.h"
#include "storage/rados/Objects.h"

namespace vela {
namespace server {
namespace rados {

struct SweepCounts {
  int64_t intentsFinished = 0;  // rolled forward or aborted
  int64_t entriesDropped = 0;   // entries whose intent was gone
  int64_t objectsRemoved = 0;   // of dropped tables
};

// One sweep of the pool; throws StoreUnavailable when the cluster does not
// answer, std::runtime_error for other failures.
SweepCounts sweepOnce(Objects& objects, librados::IoCtx& pool);

// Sweeps every VELA_RADOS_SWEEP_SECONDS (10 unless set) on a thread of its
// own, from its construction to its destruction; a failed sweep is tried
// again at the next turn.
class Sweeper {
 public:
  Sweeper(Objects& objects, librados::IoCtx& pool);
  ~Sweeper();
  Sweeper(const Sweeper&) = delete;
  Sweeper& operator=(const Sweeper&) = delete;

 private:
  void turn();

  Objects& objects_;
  librados::IoCtx& pool_;
  PeriodicThread thread_;  // last: stops first
};

}  // namespace rados
}  // namespace server
}  // namespace vela
