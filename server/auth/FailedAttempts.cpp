#include "auth/FailedAttempts.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vela {
namespace server {
namespace auth {

std::string FailedAttempts::unitOf(const std::string& address) {
  // A link-local address's zone ("%eth0") names our interface, not the peer.
  const std::string bare = address.substr(0, address.find('%'));
  in6_addr v6{};
  if (inet_pton(AF_INET6, bare.c_str(), &v6) != 1) return address;
  char text[INET6_ADDRSTRLEN];
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(v6.s6_addr, kMapped, sizeof kMapped) == 0) {
    in_addr v4{};
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    return inet_ntop(AF_INET, &v4, text, sizeof text) ? text : address;
  }
  std::memset(v6.s6_addr + 8, 0, 8);
  if (!inet_ntop(AF_INET6, &v6, text, sizeof text)) return address;
  return std::string(text) + "/64";
}

void FailedAttempts::refill(Bucket& bucket, Clock::time_point now) const {
  const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
  // One attempt comes back per kRefill, in fractions: half that time adds 0.5, up to kBurst.
  bucket.attempts = std::min<double>(kBurst, bucket.attempts + elapsed / kRefill.count());
  bucket.updated = now;
}

std::optional<std::chrono::seconds> FailedAttempts::blocked(const std::string& address,
                                                           Clock::time_point now) {
  const std::string unit = unitOf(address);
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = buckets_.find(unit);
  if (found == buckets_.end()) return std::nullopt;
  refill(found->second, now);
  if (found->second.attempts >= 1.0) return std::nullopt;
  const double wait = (1.0 - found->second.attempts) * kRefill.count();
  return std::chrono::seconds(static_cast<long>(std::ceil(wait)));
}

void FailedAttempts::failed(const std::string& address, Clock::time_point now) {
  const std::string unit = unitOf(address);
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = buckets_.find(unit);
  if (found == buckets_.end()) {
    if (buckets_.size() >= kAddresses) makeRoom(now);
    found = buckets_.emplace(unit, Bucket{static_cast<double>(kBurst), now}).first;
  }
  refill(found->second, now);
  found->second.attempts = std::max(0.0, found->second.attempts - 1.0);
}

void FailedAttempts::makeRoom(Clock::time_point now) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    refill(it->second, now);
    // A full bucket acts just like a missing one, so erasing it forgets nothing.
    it = it->second.attempts >= kBurst ? buckets_.erase(it) : std::next(it);
  }
  // Still full: an attacker of many addresses; forget half rather than grow.
  if (buckets_.size() < kAddresses) return;
  while (buckets_.size() > kAddresses / 2) buckets_.erase(buckets_.begin());
}

}  // namespace auth
}  // namespace server
}  // namespace vela
