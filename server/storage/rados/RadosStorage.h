// The store on a RADOS pool, shared by any number of instances: everything
// that decides an answer is in the pool (docs/decisions/0023), so instances
// are interchangeable. Reads run on the caller's thread (Reads.h, Snapshot);
// writes are queued and run by writer threads, each unit against a
// transaction that reads objects as committed and buffers its writes, then
// commits them (Objects::commit) and runs again from the start when another
// unit changed what it read. Its completion runs after the commit and the
// roll-forward are acknowledged by the OSDs (on disk on min_size copies).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "storage/Storage.h"
#include "storage/WriteQueue.h"
#include "storage/rados/Objects.h"
#include "storage/rados/RadosCluster.h"

namespace vela {
namespace server {
namespace rados {

class RadosStorage : public Storage {
 public:
  // writerCount: units committing at once (0: 16).
  RadosStorage(std::unique_ptr<RadosCluster> cluster, std::size_t writerCount);
  ~RadosStorage() override;

  void read(const ReadWork& work) override;
  void submit(WriteWork work, WriteDone done) override;
  // The monitor and an OSD session each, at most.
  std::size_t descriptorsHeld() const override { return 32; }

 private:
  void writerLoop();
  void run(WriteQueue::Unit& unit);

  std::unique_ptr<RadosCluster> cluster_;
  Objects objects_;
  std::atomic<uint64_t> sequence_{0};  // entity tags and intents of this instance
  WriteQueue queue_{counters()};
  std::vector<std::thread> writers_;
};

}  // namespace rados
}  // namespace server
}  // namespace vela
