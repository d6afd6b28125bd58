// Exactly-once writes. A write that carries a request identity (the header
// Idempotency-Key, 1 to 64 characters of [A-Za-z0-9_.:-]) keeps its answer
// with the write, in the write's own unit: a repeat of the same request
// (same method, target and body) within kIdentitySeconds is answered with
// the kept answer and changes nothing; a repeat that differs is refused
// (IdempotencyKeyReused). Identities are filed per scope: the owner that the
// request's key speaks for, else the owner of the query, else one space
// shared by every request without either. A request without an identity is
// served as if this did not exist.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/Answer.h"
#include "service/Router.h"
#include "storage/Storage.h"

namespace vela {
namespace server {

inline constexpr char kIdentityHeader[] = "Idempotency-Key";
inline constexpr std::size_t kIdentityMaxLength = 64;
// How long a kept answer counts.
inline constexpr int64_t kIdentitySeconds = 15 * 60;
// Expired answers each write with an identity deletes at most.
inline constexpr int64_t kExpiredPerWrite = 8;

// The request's identity, from the values of its identity headers as they
// came: nullopt for none; ServiceError "bad request" for one that is not
// well formed or for more than one header.
std::optional<std::string> requestIdentity(const std::vector<std::string>& headers);

// Where the unit of an identified write leaves its answer: set by the run
// that committed (a unit may run more than once; each run sets it anew).
using AnswerSlot = std::shared_ptr<std::optional<Answer>>;

// work under identity: the kept answer when the same request came before;
// otherwise work runs undoably and its answer (null data, or the refusal it
// threw) is kept with it. The answer goes to slot.
Storage::WriteWork identifiedWrite(Storage::WriteWork work, const ServiceRequest& request,
                                   std::string identity, std::string_view method,
                                   std::string_view target, std::string_view body,
                                   AnswerSlot slot);

}  // namespace server
}  // namespace vela
