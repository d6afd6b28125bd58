// What the writers of the failover tests were told, kept so that the
// database can be checked against it after each fault: every batch sent
// (acknowledged or not), every conditional update that won, every answer
// that was neither a success nor the service error.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vela {
namespace testing {

using Clock = std::chrono::steady_clock;

constexpr int kRowsPerBatch = 4;
constexpr int kHotRows = 3;
// The owner of the tests' namespaces.
constexpr char kOwner[] = "ha-owner";

struct BatchSent {
  int writer;
  int sequence;
  bool acknowledged;
  Clock::time_point sentAt;
  Clock::time_point answeredAt;
  // Times it was sent again, under its identity, after a failed answer.
  int retries = 0;
};

// A conditional update the service said succeeded: row kHot<row> changed
// from the version its entity tag named.
struct Win {
  int row;
  std::string precondition;
};

class Ledger {
 public:
  void batch(const BatchSent& sent);
  void win(const Win& won);
  // An answer a client must never get from a fault: a wrong refusal, or no
  // answer at all from an instance that was not killed.
  void wrongAnswer(const std::string& what);

  // Seconds from the fault until a batch sent after it was acknowledged;
  // negative when none was within the ledger.
  double secondsUntilWritesAfter(Clock::time_point fault) const;
  // Acknowledged batches answered after the moment (of one writer, or all).
  int acknowledgedSince(Clock::time_point moment, int writer = -1) const;
  // Acknowledged batches that were sent more than once.
  int acknowledgedAfterRetries() const;

  std::vector<BatchSent> batches() const;
  std::vector<Win> wins() const;
  std::vector<std::string> wrongAnswers() const;

 private:
  mutable std::mutex mutex_;
  std::vector<BatchSent> batches_;
  std::vector<Win> wins_;
  std::vector<std::string> wrong_;
};

// The names the writers use: partition "p<writer>" (and "p<writer>_<part>"
// for the further partitions of a batch spread over several), row keys
// "b<sequence>-<k>", hot rows "c<row>" in partition "hot".
std::string batchPartition(int writer, int part = 0);
std::string batchRowKey(int sequence, int k);
std::string hotRowKey(int row);

struct Audit {
  std::vector<std::string> faults;
  // Batches answered with a failure (or not at all) that are in the
  // database all the same: their commit happened, its answer was lost.
  int appliedThoughFailed = 0;
};

// (writer's first partition, sequence) -> rows of that batch found in a
// store; a key twice would count twice.
using StoredBatches = std::map<std::pair<std::string, int>, int>;
// Counts a row found in a store (partition "hot" is not a batch's).
void countStoredRow(StoredBatches& stored, const std::string& partition, const std::string& rowKey);

// Checks a store against the ledger as auditAgainst does; readStore is
// called once the ledger is read, so that every batch in it was answered
// before the store is read.
Audit auditStored(const Ledger& ledger, const std::function<StoredBatches()>& readStore);

// Checks the surviving primary (uri) against the ledger: every acknowledged
// batch whole, exactly once; no batch half there; no version of a hot row
// won by two conditional updates; no wrong answer.
Audit auditAgainst(const Ledger& ledger, const std::string& uri, const std::string& ns);

// Checks a copy restored to a moment between before and after: every batch
// acknowledged before it is there, whole; none sent after it is; none half
// there. Returns the faults found; acknowledgedBefore and sentAfter count
// the batches each check covered.
std::vector<std::string> auditRestored(const Ledger& ledger, const std::string& uri,
                                       const std::string& ns, Clock::time_point before,
                                       Clock::time_point after, int* acknowledgedBefore,
                                       int* sentAfter);

}  // namespace testing
}  // namespace vela
