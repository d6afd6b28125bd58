// The units of work waiting for a backend's writer threads. submit() only
// queues (no caller waits on a writer); the writers take what is waiting and
// run it. After stop(), the writers still take what was queued before they
// are told there is nothing left.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

#include "storage/Storage.h"

namespace vela {
namespace server {

class WriteQueue {
 public:
  // counters.queuedUnits follows the units waiting.
  explicit WriteQueue(StoreCounters& counters) : counters_(counters) {}

  struct Unit {
    Storage::WriteWork work;
    Storage::WriteDone done;
    std::size_t bytes = 0;  // about what the unit writes (0: small)

    // Calls done with the unit's outcome. A completion must not throw; if it
    // does, the writer thread that calls it carries on with the next unit.
    void complete(std::exception_ptr outcome) noexcept;
  };

  void push(Unit unit);
  // Waits for a unit or stop(), then moves up to most waiting units, and no
  // more of their bytes than mostBytes (but always the first unit), to the
  // end of into. false once stopped with nothing left.
  bool take(std::vector<Unit>& into, std::size_t most,
            std::size_t mostBytes = std::numeric_limits<std::size_t>::max());
  void stop();

 private:
  StoreCounters& counters_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Unit> units_;
  bool stopping_ = false;
};

}  // namespace server
}  // namespace vela
