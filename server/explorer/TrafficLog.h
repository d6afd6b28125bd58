// The last exchanges a client had with the service, for the explorer's
// traffic view. Bounded: it keeps the newest kCapacity entries, and each
// entry's bodies are cut at kBodyBytes, so a busy or hostile client cannot
// grow it. Safe to use from every I/O thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vela {
namespace server {

struct TrafficEntry {
  uint64_t id = 0;           // assigned by add, in the order exchanges ended
  int64_t startedMs = 0;     // wall clock, milliseconds since the epoch
  int64_t durationUs = 0;    // from the request read to the answer sent
  std::string method;
  std::string path;          // without the query
  std::string operation;     // the operation's name, "admin" or "other"
  std::optional<std::string> owner;  // from the query, else the body's "owner"
  // The owner of the key that made the exchange: whose listing shows it. None
  // without keys, or for an admin key's exchange.
  std::optional<std::string> keyOwner;
  std::string request;       // body, cut at kBodyBytes
  std::size_t requestBytes = 0;      // the body's whole length
  // "service", "explorer" (refused or served by the explorer layer),
  // "admin" or "fault" (a scripted answer the service never saw).
  std::string answeredBy;
  unsigned status = 0;       // 0 when the answer is unknown (made up by a fault)
  std::optional<int64_t> code;  // the envelope's "code", when it had one
  std::string message;       // the envelope's "message", when it had one
  std::string answer;        // body, cut at kBodyBytes
  std::size_t answerBytes = 0;
  bool fromExplorer = false;  // sent by the explorer page itself
};

// Which entries a listing shows.
struct TrafficView {
  uint64_t after = 0;  // those with a higher id
  // Only the exchanges made with a key of this owner (keyOwner), whatever
  // owner they named; null for every exchange. An owner key sees its
  // owner's, an admin key (or a service without keys) everyone's.
  const std::string* onlyOwner = nullptr;
};

class TrafficLog {
 public:
  static constexpr std::size_t kCapacity = 500;
  static constexpr std::size_t kBodyBytes = 64 * 1024;
  // The most one listing holds (JSON bytes); what does not fit is the next
  // page's. One entry always fits: escaped, its two bodies are at most
  // 12 * kBodyBytes.
  static constexpr std::size_t kPageBytes = 4 * 1024 * 1024;

  // Gives the entry the next id and keeps it, dropping the oldest beyond
  // kCapacity.
  void add(TrafficEntry entry);
  // {"last":N,"more":B,"dropped":D,"entries":[…]}: the entries of the view,
  // oldest first, as many as kPageBytes holds; "last" is the next call's
  // after (the highest id given so far, or the last one listed when "more"
  // is true); "dropped" the exchanges after `after` that the capacity
  // pushed out before they were listed (of every owner; a clear's are not
  // counted), so a reader that fell behind can say so.
  // Built outside the log's lock: the lock is held only to copy pointers.
  std::string listJson(const TrafficView& view) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<const TrafficEntry>> entries_;
  uint64_t lastId_ = 0;
  uint64_t clearedThrough_ = 0;  // the highest id a clear removed
  uint64_t droppedThrough_ = 0;  // the highest id the capacity pushed out
};

// Sets the entry's answer from the answer's status and body: the body cut
// at kBodyBytes, its length, and its envelope's code and, for a refusal,
// message.
void setAnswer(TrafficEntry& entry, unsigned status, std::string_view body);

// text cut to at most maxBytes without splitting a UTF-8 sequence.
std::string cutAtCharacter(std::string_view text, std::size_t maxBytes);

}  // namespace server
}  // namespace vela
