#include "Writers.h"

#include <memory>
#include <random>
#include <thread>

#include "ProtocolClient.h"
#include "WireCodes.h"

namespace vela {
namespace testing {
namespace {

// Longer than an instance takes to notice a lost database, so every
// request the service could not serve is answered with its error.
constexpr std::chrono::seconds kAnswerDeadline{40};
// How long a write is sent again after failed answers; far longer than a
// failover takes.
constexpr std::chrono::seconds kRetryFor{60};

// The service could not serve it: the database was away, or the answer was
// lost with the connection. Whether it was applied is unknown.
bool failed(const Reply& reply) {
  return reply.status == 0 || reply.code == kInternalError || reply.code == kUnavailable;
}

std::string batchRows(int writer, int sequence, int partitions) {
  std::string rows;
  for (int k = 0; k < kRowsPerBatch; ++k) {
    rows += (k ? "," : "") +
            rowJson(batchPartition(writer, k % partitions), batchRowKey(sequence, k), sequence);
  }
  return rows;
}

}  // namespace

std::string Writers::identity(int writer, int sequence) const {
  return ns_ + "-w" + std::to_string(writer) + "-" + std::to_string(sequence);
}

Writers::Writers(Ledger& ledger, std::vector<uint16_t> ports, int count, std::string ns,
                 Options options)
    : ledger_(ledger), ports_(std::move(ports)), ns_(std::move(ns)), options_(options) {
  for (int w = 0; w < count; ++w) threads_.emplace_back([this, w] { write(w); });
}

Writers::~Writers() { stop(); }

void Writers::stop() {
  // A thread sees the flag only between turns, so the join waits for requests in flight. Clearing
  // the list lets the destructor call this again after an explicit stop.
  stop_ = true;
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

// Sends a write under its identity until it gets an answer that is not a
// failure to serve it (or kRetryFor passes): the service answers a write it
// applied already with that write's first answer, so a write whose answer
// was lost in a failover is applied once and acknowledged.
Reply Writers::untilAnswered(const std::function<Reply()>& send, int* retries) {
  const Clock::time_point deadline = Clock::now() + kRetryFor;
  for (;;) {
    Reply reply = send();
    if (!failed(reply) || stop_ || Clock::now() > deadline) return reply;
    ++*retries;
    // The client's pause between tries, as after a Retry-After.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void Writers::write(int writer) {
  std::size_t port = static_cast<std::size_t>(writer);
  auto connect = [&] {
    return std::make_unique<ProtocolClient>(ports_[port % ports_.size()], kOwner, kAnswerDeadline);
  };
  std::unique_ptr<ProtocolClient> connected = connect();
  // Every answer goes through it: no answer moves the writer on when asked to.
  auto answered = [&](Reply reply) {
    if (reply.status == 0 && options_.moveOnSilence) {
      ++port;
      connected = connect();
    }
    return reply;
  };
  std::minstd_rand random(static_cast<unsigned>(writer) + 1);
  // An answer that is neither what the request asked for nor the service error.
  auto unexpected = [&](const char* what, const Reply& reply) {
    if (reply.status == 0 && (silenceAllowed_ || stop_)) return;
    ledger_.wrongAnswer(std::string(what) + " of writer " + std::to_string(writer) + ": HTTP " +
                        std::to_string(reply.status) + " " + reply.body);
  };
  for (int sequence = 0; !stop_; ++sequence) {
    if (random() % 4 == 0) {
      const int row = static_cast<int>(random() % kHotRows);
      const Reply read = answered(connected->getRow(ns_, "t", "hot", hotRowKey(row)));
      const std::string etag = firstString(read.body, "etag");
      if (read.code != kOk || etag.empty()) {
        if (!failed(read)) unexpected("read", read);
        continue;
      }
      // Won once, even when its first answer was lost and it was sent again.
      int retries = 0;
      const Reply update = untilAnswered(
          [&] {
            return answered(connected->updateRows(
                ns_, "t", rowJson("hot", hotRowKey(row), sequence, etag), identity(writer, sequence)));
          },
          &retries);
      if (update.code == kOk) {
        ledger_.win({row, etag});
      } else if (update.code != kEntityTagMismatch && !failed(update)) {
        unexpected("conditional update", update);
      }
      continue;
    }
    BatchSent sent{writer, sequence, false, Clock::now(), {}};
    // Sent again after a lost answer, a batch applied already would be
    // refused (its rows exist) were it not answered from its identity.
    const Reply reply = untilAnswered(
        [&] {
          return answered(connected->addRows(
              ns_, "t", batchRows(writer, sequence, options_.partitionsPerBatch), identity(writer, sequence)));
        },
        &sent.retries);
    sent.answeredAt = Clock::now();
    sent.acknowledged = reply.code == kOk;
    ledger_.batch(sent);
    if (!sent.acknowledged && !failed(reply)) unexpected("batch", reply);
  }
}

}  // namespace testing
}  // namespace vela
