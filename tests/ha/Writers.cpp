#include "Writers.h"

#include <random>

#include "ProtocolClient.h"

namespace vela {
namespace testing {
namespace {

constexpr int kOk = 10000;
constexpr int kEntityTagMismatch = 10009;
constexpr int kServiceError = 10012;
// While no database can be reached: 503, nothing applied.
constexpr int kUnavailable = 10016;
// Longer than an instance takes to notice a lost database, so every
// request the service could not serve is answered with its error.
constexpr std::chrono::seconds kAnswerDeadline{40};

std::string batchRows(int writer, int sequence) {
  std::string rows;
  for (int k = 0; k < kRowsPerBatch; ++k) {
    rows += (k ? "," : "") + rowJson(batchPartition(writer), batchRowKey(sequence, k), sequence);
  }
  return rows;
}

}  // namespace

Writers::Writers(Ledger& ledger, std::vector<uint16_t> ports, int count, std::string ns)
    : ledger_(ledger), ports_(std::move(ports)), ns_(std::move(ns)) {
  for (int w = 0; w < count; ++w) threads_.emplace_back([this, w] { write(w); });
}

Writers::~Writers() { stop(); }

void Writers::stop() {
  stop_ = true;
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void Writers::write(int writer) {
  ProtocolClient client(ports_[static_cast<std::size_t>(writer) % ports_.size()], kOwner,
                        kAnswerDeadline);
  std::minstd_rand random(static_cast<unsigned>(writer) + 1);
  // An answer that is neither what the request asked for nor the service error.
  auto unexpected = [&](const char* what, const Reply& reply) {
    if (reply.status == 0 && silenceAllowed_) return;
    ledger_.wrongAnswer(std::string(what) + " of writer " + std::to_string(writer) + ": HTTP " +
                        std::to_string(reply.status) + " " + reply.body);
  };
  for (int sequence = 0; !stop_; ++sequence) {
    if (random() % 4 == 0) {
      const int row = static_cast<int>(random() % kHotRows);
      const Reply read = client.getRow(ns_, "t", "hot", hotRowKey(row));
      const std::string etag = firstString(read.body, "etag");
      if (read.code != kOk || etag.empty()) {
        if (read.code != kServiceError && read.code != kUnavailable) unexpected("read", read);
        continue;
      }
      const Reply update = client.updateRows(ns_, "t", rowJson("hot", hotRowKey(row), sequence, etag));
      if (update.code == kOk) {
        ledger_.win({row, etag});
      } else if (update.code != kEntityTagMismatch && update.code != kServiceError &&
                 update.code != kUnavailable) {
        unexpected("conditional update", update);
      }
      continue;
    }
    BatchSent sent{writer, sequence, false, Clock::now(), {}};
    const Reply reply = client.addRows(ns_, "t", batchRows(writer, sequence));
    sent.answeredAt = Clock::now();
    sent.acknowledged = reply.code == kOk;
    ledger_.batch(sent);
    if (!sent.acknowledged && reply.code != kServiceError && reply.code != kUnavailable)
      unexpected("batch", reply);
  }
}

}  // namespace testing
}  // namespace vela
