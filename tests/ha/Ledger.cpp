#include "Ledger.h"

#include <map>
#include <set>
#include <utility>

#include "storage/postgres/Connection.h"

namespace vela {
namespace testing {

void Ledger::batch(const BatchSent& sent) {
  std::lock_guard<std::mutex> lock(mutex_);
  batches_.push_back(sent);
}

void Ledger::win(const Win& won) {
  std::lock_guard<std::mutex> lock(mutex_);
  wins_.push_back(won);
}

void Ledger::wrongAnswer(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  wrong_.push_back(what);
}

double Ledger::secondsUntilWritesAfter(Clock::time_point fault) const {
  std::lock_guard<std::mutex> lock(mutex_);
  double first = -1;
  for (const BatchSent& sent : batches_) {
    // A batch sent before the fault may be acknowledged after it without showing that writes are
    // served again, so only later sends count.
    if (!sent.acknowledged || sent.sentAt < fault) continue;
    const double seconds = std::chrono::duration<double>(sent.answeredAt - fault).count();
    // Batches lie in the order the threads recorded them, so the smallest time is searched for; -1
    // stands for none found yet.
    if (first < 0 || seconds < first) first = seconds;
  }
  return first;
}

int Ledger::acknowledgedSince(Clock::time_point moment, int writer) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const BatchSent& sent : batches_) {
    count += sent.acknowledged && sent.answeredAt > moment && (writer < 0 || sent.writer == writer);
  }
  return count;
}

int Ledger::acknowledgedAfterRetries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const BatchSent& sent : batches_) count += sent.acknowledged && sent.retries > 0;
  return count;
}

std::vector<BatchSent> Ledger::batches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return batches_;
}
std::vector<Win> Ledger::wins() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wins_;
}
std::vector<std::string> Ledger::wrongAnswers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wrong_;
}

std::string batchPartition(int writer, int part) {
  return "p" + std::to_string(writer) + (part ? "_" + std::to_string(part) : "");
}
std::string batchRowKey(int sequence, int k) {
  return "b" + std::to_string(sequence) + "-" + std::to_string(k);
}
std::string hotRowKey(int row) { return "c" + std::to_string(row); }

namespace {

StoredBatches storedBatches(const std::string& uri, const std::string& ns) {
  server::pg::Connection database(uri);
  server::pg::Result rows = database.run(
      "SELECT r.partition_key, r.row_key FROM table_rows r JOIN tables t ON t.id = r.table_id "
      "WHERE t.namespace = $1 AND t.name = 't' AND r.partition_key <> 'hot'::bytea",
      server::pg::Params().bytea(ns));
  StoredBatches stored;
  for (int row = 0; row < rows.rows(); ++row) countStoredRow(stored, rows.string(row, 0), rows.string(row, 1));
  return stored;
}

int rowsOf(const StoredBatches& stored, const BatchSent& sent) {
  const auto found = stored.find({batchPartition(sent.writer), sent.sequence});
  return found == stored.end() ? 0 : found->second;
}

std::string nameOf(const BatchSent& sent) {
  return "batch " + batchPartition(sent.writer) + "/" + std::to_string(sent.sequence);
}

}  // namespace

void countStoredRow(StoredBatches& stored, const std::string& partition, const std::string& rowKey) {
  if (partition == "hot") return;
  ++stored[{partition.substr(0, partition.find('_')), std::stoi(rowKey.substr(1, rowKey.find('-') - 1))}];
}

Audit auditAgainst(const Ledger& ledger, const std::string& uri, const std::string& ns) {
  return auditStored(ledger, [&] { return storedBatches(uri, ns); });
}

Audit auditStored(const Ledger& ledger, const std::function<StoredBatches()>& readStore) {
  // The ledger first: what it holds was answered before the database is read.
  const std::vector<BatchSent> batches = ledger.batches();
  const std::vector<Win> wins = ledger.wins();
  Audit audit;
  std::vector<std::string>& faults = audit.faults;
  faults = ledger.wrongAnswers();

  const StoredBatches stored = readStore();
  for (const BatchSent& sent : batches) {
    const int count = rowsOf(stored, sent);
    if (count != 0 && count != kRowsPerBatch) {
      faults.push_back(nameOf(sent) + " is half applied: " + std::to_string(count) + " rows");
    } else if (sent.acknowledged && count != kRowsPerBatch) {
      faults.push_back(nameOf(sent) + " was acknowledged and is lost");
    } else if (!sent.acknowledged && count == kRowsPerBatch) {
      ++audit.appliedThoughFailed;
    }
  }
  std::set<std::pair<int, std::string>> versions;
  for (const Win& won : wins) {
    if (!versions.insert({won.row, won.precondition}).second) {
      faults.push_back("two conditional updates of " + hotRowKey(won.row) + " won from version " +
                       won.precondition);
    }
  }
  return audit;
}

std::vector<std::string> auditRestored(const Ledger& ledger, const std::string& uri,
                                       const std::string& ns, Clock::time_point before,
                                       Clock::time_point after, int* acknowledgedBefore,
                                       int* sentAfter) {
  const std::vector<BatchSent> batches = ledger.batches();
  const StoredBatches stored = storedBatches(uri, ns);
  std::vector<std::string> faults;
  *acknowledgedBefore = *sentAfter = 0;
  for (const BatchSent& sent : batches) {
    const int count = rowsOf(stored, sent);
    if (count != 0 && count != kRowsPerBatch) {
      faults.push_back(nameOf(sent) + " is half restored: " + std::to_string(count) + " rows");
    } else if (sent.acknowledged && sent.answeredAt < before) {
      ++*acknowledgedBefore;
      if (count != kRowsPerBatch) faults.push_back(nameOf(sent) + ", acknowledged before, is missing");
    } else if (sent.sentAt > after) {
      ++*sentAfter;
      if (count != 0) faults.push_back(nameOf(sent) + ", sent after, is restored");
    }
  }
  return faults;
}

}  // namespace testing
}  // namespace vela
