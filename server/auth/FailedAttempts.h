// Failed key attempts per client address, as a bucket of kBurst attempts
// that refills one attempt every kRefill: an address may fail kBurst times
// at once and then once per kRefill (ten a minute). While its bucket is
// empty its failures are answered 429 with the time until the next attempt,
// and no unknown key of it is looked up in the database. Keys in use are
// not affected: a request whose key is valid is served whatever its
// address did, so clients behind one address (a NAT, a proxy) are not
// locked out by a guesser among them. Thread-safe; at most kAddresses are
// tracked at once (full buckets are forgotten first).
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vela {
namespace server {
namespace auth {

class FailedAttempts {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kBurst = 10;
  static constexpr std::chrono::seconds kRefill{6};
  static constexpr std::size_t kAddresses = 100000;

  // The wait before the address may try again, when its bucket is empty.
  std::optional<std::chrono::seconds> blocked(const std::string& address, Clock::time_point now);
  // Takes one attempt from the address's bucket.
  void failed(const std::string& address, Clock::time_point now);

 private:
  struct Bucket {
    double attempts;  // left
    Clock::time_point updated;
  };
  void refill(Bucket& bucket, Clock::time_point now) const;
  void makeRoom(Clock::time_point now);

  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace auth
}  // namespace server
}  // namespace vela
