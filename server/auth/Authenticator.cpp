#include "auth/Authenticator.h"

#include <iostream>

#include "auth/BearerHeader.h"

namespace vela {
namespace server {
namespace auth {
namespace {

Refusal tooManyAttempts(std::chrono::seconds wait) {
  return {429, ResultCode::TooManyAttempts,
          "too many failed key attempts from this address; try again in " +
              std::to_string(wait.count()) + " s",
          wait, {}};
}

}  // namespace

int64_t epochSecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::variant<Admitted, Refusal> Authenticator::check(std::string_view method,
                                                     std::string_view target,
                                                     const std::string_view* authorization,
                                                     const Address& address) {
  // Waits and cache ages use the steady clock, which changes to the system time do not disturb;
  // expiry is stored in epoch seconds and needs the system clock.
  return check(method, target, authorization, address, Clock::now(), epochSecondsNow());
}

std::variant<Admitted, Refusal> Authenticator::check(std::string_view method,
                                                     std::string_view target,
                                                     const std::string_view* authorization,
                                                     const Address& address,
                                                     Clock::time_point steady,
                                                     int64_t epochSeconds) {
  return check(requestFacts(method, target), authorization, address, steady, epochSeconds);
}

std::variant<Admitted, Refusal> Authenticator::check(const RequestFacts& facts,
                                                     const std::string_view* authorization,
                                                     const Address& address,
                                                     Clock::time_point steady,
                                                     int64_t epochSeconds) {
  if (facts.need == Need::Open) return Admitted{};
  auto presented = presentedKey(authorization);
  if (auto* refusal = std::get_if<Refusal>(&presented))
    return failed(address, std::move(*refusal), steady);
  const PresentedKey& key = std::get<PresentedKey>(presented);

  KeyCache::Lookup seen = cache_.fresh(key.id, steady);
  if (seen.seen == KeyCache::Seen::NotLately) {
    // Looked up whatever the address did: a valid key behind an address
    // with a guesser is served. Each id costs one query per kFresh; an
    // unknown one is then answered from the cache like a known one.
    try {
      seen.record = cache_.load(key.id, steady);
    } catch (const std::exception& error) {
      std::cerr << "velatable-server: looking up key " << key.id << ": " << error.what()
                << std::endl;
      return Refusal{500, ResultCode::InternalError, "the key could not be checked; try again", {}, {}};
    }
  }
  std::optional<KeyRecord>& record = seen.record;
  // An unknown id is checked against a hash no secret has, so that it takes
  // as long as a known id with a wrong secret.
  static const std::string kNoKnownHash(64, '-');
  const bool matches = secretMatches(key.secret, record ? record->secretHash : kNoKnownHash);
  if (!record || !matches)
    return failed(address, unauthorized("the key is unknown or its secret is wrong"), steady);
  // Only the holder of the secret learns that its key is revoked or
  // expired; that is no guess, so it does not count against the address.
  if (auto refusal = keyInForce(*record, epochSeconds)) return std::move(*refusal);
  if (auto refusal = scopeAllows(*record, facts)) {
    refusal->keyId = record->id;
    return std::move(*refusal);
  }
  return Admitted{std::move(record)};
}

Refusal Authenticator::failed(const Address& address, Refusal refusal, Clock::time_point now) {
  const std::string from = address();
  // While an address is blocked, further failures are not charged, so they do not lengthen the
  // wait. The attempt that uses up the allowance still gets its own refusal; the next one gets the
  // 429.
  if (auto wait = attempts_.blocked(from, now)) return tooManyAttempts(*wait);
  attempts_.failed(from, now);
  return refusal;
}

}  // namespace auth
}  // namespace server
}  // namespace vela
