// Failed key attempts per client address, as a bucket of kBurst attempts
// that refills one attempt every kRefill: an address may fail kBurst times
// at once and then once per kRefill (ten a minute). While its bucket is
// empty its failures are answered 429 with the time until the next attempt,
// and no unknown key of it is looked up in the database. Keys in use are
// not affected: a request whose key is valid is served whatever its
// address did, so clients behind one address (a NAT, a proxy) are not
// locked out by a guesser among them. An address counts as its unit: an
// IPv4 address, an IPv6 address's /64 (one host is usually given a whole
// /64, so counting exact IPv6 addresses would give it 2^64 buckets), and an
// IPv4-mapped IPv6 address as its IPv4 address. Thread-safe; at most
// kAddresses are tracked at once (full buckets are forgotten first).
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

  // The bucket an address counts in: "192.0.2.7", "2001:db8:1:2::/64";
  // anything that is no IP address (a test's name, "unknown") as it is.
  static std::string unitOf(const std::string& address);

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
