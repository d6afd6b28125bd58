/*
 * Limits failed key attempts with a token bucket for each address, refilled from the elapsed time
 * whenever it is touched. blocked() asks without spending, and failed() spends one attempt. One
 * mutex guards the map; refill() and makeRoom() do not lock, so their caller must hold it.
 */
#include "auth/FailedAttempts.h"

#include <algorithm>
#include <cmath>

namespace vela {
namespace server {
namespace auth {

void FailedAttempts::refill(Bucket& bucket, Clock::time_point now) const {
  const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
  // One attempt comes back per kRefill, in fractions: half that time adds 0.5, up to kBurst.
  bucket.attempts = std::min<double>(kBurst, bucket.attempts + elapsed / kRefill.count());
  bucket.updated = now;
}

std::optional<std::chrono::seconds> FailedAttempts::blocked(const std::string& address,
                                                           Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = buckets_.find(address);
  if (found == buckets_.end()) return std::nullopt;
  refill(found->second, now);
  if (found->second.attempts >= 1.0) return std::nullopt;
  // With 0.25 attempts left, 0.75 of kRefill remains. Rounding up keeps the wait at 1 second or
  // more.
  const double wait = (1.0 - found->second.attempts) * kRefill.count();
  return std::chrono::seconds(static_cast<long>(std::ceil(wait)));
}

void FailedAttempts::failed(const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = buckets_.find(address);
  if (found == buckets_.end()) {
    if (buckets_.size() >= kAddresses) makeRoom(now);
    found = buckets_.emplace(address, Bucket{static_cast<double>(kBurst), now}).first;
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
