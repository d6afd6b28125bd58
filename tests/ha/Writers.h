// Clients writing through the instances while faults happen: each writer
// sends batches of new rows to its own partition and, now and then, a
// conditional update of a hot row shared by all, and enters every answer in
// the ledger. Each write carries a request identity (Idempotency-Key) and is
// sent again under it after a failed answer, until it is answered; a writer
// may move to the next instance when its own gives no answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Ledger.h"
#include "ProtocolClient.h"

namespace vela {
namespace testing {

class Writers {
 public:
  struct Options {
    // Partitions each batch's rows are spread over (batchPartition).
    int partitionsPerBatch = 1;
    // A writer whose instance gives no answer goes on with the next port,
    // as a client behind a balancer would.
    bool moveOnSilence = false;
  };
  // count writers, writer w on ports[w % ports.size()], in namespace ns.
  Writers(Ledger& ledger, std::vector<uint16_t> ports, int count, std::string ns)
      : Writers(ledger, std::move(ports), count, std::move(ns), Options{}) {}
  Writers(Ledger& ledger, std::vector<uint16_t> ports, int count, std::string ns, Options options);
  ~Writers();

  // While set, an instance may give no answer (it was killed on purpose).
  void allowSilence(bool allowed) { silenceAllowed_ = allowed; }
  void stop();

 private:
  void write(int writer);
  Reply untilAnswered(const std::function<Reply()>& send, int* retries);
  // The Idempotency-Key of a writer's write.
  std::string identity(int writer, int sequence) const;

  Ledger& ledger_;
  std::vector<uint16_t> ports_;
  std::string ns_;
  Options options_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> silenceAllowed_{false};
  std::vector<std::thread> threads_;
};

}  // namespace testing
}  // namespace vela
