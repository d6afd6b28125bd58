#include "storage/rados/Sweeper.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "storage/Storage.h"
#include "storage/rados/Layout.h"
#include "storage/rados/RadosCluster.h"
#include "storage/rados/TableRemoval.h"

namespace vela {
namespace server {
namespace rados {
namespace {

constexpr int64_t kSweepSeconds = 10;

std::chrono::milliseconds sweepInterval() {
  const char* text = std::getenv("VELA_RADOS_SWEEP_SECONDS");
  const double seconds = text && std::atof(text) > 0 ? std::atof(text) : kSweepSeconds;
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

// The entries of one shard of the intent list older than the lease.
std::vector<std::string> expiredEntries(Objects& objects, std::size_t shard) {
  std::vector<std::string> expired;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  OmapRequest request;
  request.kind = OmapRequest::Page;
  request.max = 1000;
  for (;;) {
    ObjectState state;
    const int code = objects.read(intentListObject(shard), request, state);
    if (code == -ENOENT) return expired;
    if (code < 0) throw std::runtime_error("cannot read the intent list: " + radosError(code));
    for (const auto& [name, made] : state.omap) {
      if (now - std::atoll(made.c_str()) > intentLeaseSeconds()) expired.push_back(name);
    }
    if (!state.more || state.lastStored.empty()) return expired;
    request.after = state.lastStored;
  }
}

}  // namespace

SweepCounts sweepOnce(Objects& objects, librados::IoCtx& pool) {
  SweepCounts counts;
  for (std::size_t shard = 0; shard < kIntentShards; ++shard) {
    std::set<std::string> gone;
    for (const std::string& intent : expiredEntries(objects, shard)) {
      switch (objects.finishAbandoned(intent)) {
        case Objects::Abandoned::Finished:
          ++counts.intentsFinished;
          break;
        case Objects::Abandoned::Gone:
          gone.insert(intent);
          break;
        case Objects::Abandoned::Live:
          break;
      }
    }
    if (gone.empty()) continue;
    // Its writer died between the two, or its own removal of the entry was lost.
    librados::ObjectWriteOperation drop;
    drop.omap_rm_keys(gone);
    if (objects.write(intentListObject(shard), drop) == 0) {
      counts.entriesDropped += static_cast<int64_t>(gone.size());
    }
  }
  counts.objectsRemoved = removeDroppedTables(objects, pool);
  return counts;
}

Sweeper::Sweeper(Objects& objects, librados::IoCtx& pool)
    : objects_(objects),
      pool_(pool),
      thread_(sweepInterval(), PeriodicThread::First::AfterAPeriod, [this] { turn(); }) {}

Sweeper::~Sweeper() = default;

void Sweeper::turn() {
  try {
    sweepOnce(objects_, pool_);
  } catch (const StoreUnavailable&) {
    // The cluster is away; the next turn tries again.
  } catch (const std::exception& error) {
    std::cerr << "velatable-server: a sweep of the RADOS store failed: " << error.what() << "\n";
  }
}

}  // namespace rados
}  // namespace server
}  // namespace vela
