// The decision for one request with authentication on: which key it
// presents, whether that key is in force and whether its scope covers the
// request. The owners in a body are left to the service, which reads the
// body anyway (see AccessPolicy.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "auth/AccessPolicy.h"
#include "auth/FailedAttempts.h"
#include "auth/KeyCache.h"
#include "auth/Refusal.h"
#include "storage/keys/KeyStore.h"

namespace vela {
namespace server {
namespace auth {

struct Admitted {
  // None for a path open to all (the health check, the explorer's page).
  std::optional<KeyRecord> key;
};

class Authenticator {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Authenticator(KeyStore& store) : cache_(store) {}

  // The client's address, the unit of the failed-attempt limit: asked for
  // only when a key is not let through at once.
  using Address = std::function<std::string()>;

  // authorization: the Authorization field's value, or null.
  std::variant<Admitted, Refusal> check(std::string_view method, std::string_view target,
                                        const std::string_view* authorization,
                                        const Address& address);
  // The same at given times: steady for the cache and the limit, epoch
  // seconds for expiry.
  std::variant<Admitted, Refusal> check(std::string_view method, std::string_view target,
                                        const std::string_view* authorization,
                                        const Address& address, Clock::time_point steady,
                                        int64_t epochSeconds);
  // The same for a request routed already, what it needs read from its route.
  std::variant<Admitted, Refusal> check(const RequestFacts& facts,
                                        const std::string_view* authorization,
                                        const Address& address, Clock::time_point steady,
                                        int64_t epochSeconds);

  // A key was made through this instance: its id works at once.
  void created(const std::string& id) { cache_.created(id); }

 private:
  Refusal failed(const Address& address, Refusal refusal, Clock::time_point now);

  KeyCache cache_;
  FailedAttempts attempts_;
};

// Seconds since the epoch, now.
int64_t epochSecondsNow();

}  // namespace auth
}  // namespace server
}  // namespace vela
