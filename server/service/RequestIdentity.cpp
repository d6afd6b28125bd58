#include "service/RequestIdentity.h"

#include <chrono>

#include "protocol/Digest.h"
#include "protocol/Envelope.h"
#include "protocol/OperationTable.h"
#include "protocol/ServiceError.h"
#include "protocol/Text.h"

namespace vela {
namespace server {
namespace {

bool identityCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == ':' || c == '-';
}

int64_t epochSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string scopeOf(const ServiceRequest& request) {
  if (request.keyOwner) return "key:" + *request.keyOwner;
  if (request.queryOwner) return "owner:" + *request.queryOwner;
  return "";
}

}  // namespace

std::optional<std::string> requestIdentity(const std::vector<std::string>& headers) {
  if (headers.empty()) return std::nullopt;
  if (headers.size() > 1) {
    throw badRequest(std::string("the request has more than one ") + kIdentityHeader + " header");
  }
  const std::string& identity = headers.front();
  bool wellFormed = !identity.empty() && identity.size() <= kIdentityMaxLength;
  for (char c : identity) wellFormed = wellFormed && identityCharacter(c);
  if (!wellFormed) {
    throw badRequest(std::string("the ") + kIdentityHeader + " header is not 1 to " +
                     std::to_string(kIdentityMaxLength) +
                     " characters of A-Z, a-z, 0-9, '_', '.', ':' and '-'");
  }
  return identity;
}

Storage::WriteWork identifiedWrite(Storage::WriteWork work, const ServiceRequest& request,
                                   std::string identity, std::string_view method,
                                   std::string_view target, std::string_view body,
                                   AnswerSlot slot) {
  // SHA-256 of the request as the transport carried it: a repeat is the
  // same bytes.
  KeptAnswer fresh;
  fresh.operation = std::string(entryOf(request.operation).name);
  fresh.requestHash = sha256Hex({method, "\n", target, "\n", body});
  return [work = std::move(work), scope = scopeOf(request), identity = std::move(identity),
          fresh = std::move(fresh), slot = std::move(slot)](WriteTransaction& write) {
    slot->reset();
    const int64_t now = epochSeconds();
    const AnswerKey key{scope, identity};
    if (std::optional<KeptAnswer> kept = write.keptAnswer(key, now)) {
      if (kept->operation != fresh.operation || kept->requestHash != fresh.requestHash) {
        throw ServiceError(ResultCode::IdempotencyKeyReused,
                           "the request identity " + quoted(identity) +
                               " was used for another request (" + kept->operation + ")");
      }
      *slot = Answer{static_cast<unsigned>(kept->status), std::move(kept->body), {}};
      return;
    }
    KeptAnswer answer = fresh;
    try {
      write.undoable([&] { work(write); });
      answer.body = successEnvelope("null");
    } catch (const ServiceError& refused) {
      answer.status = refused.status() != 0 ? refused.status() : httpStatusOf(refused.code());
      answer.body = refusalEnvelope(refused.code(), refused.what());
    }
    write.forgetExpiredAnswers(now, kExpiredPerWrite);
    write.keepAnswer(key, answer, now, now + kIdentitySeconds);
    *slot = Answer{static_cast<unsigned>(answer.status), std::move(answer.body), {}};
  };
}

}  // namespace server
}  // namespace vela
