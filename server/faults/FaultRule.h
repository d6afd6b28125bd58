// One scripted fault of the admin endpoint /__admin/faults: which requests it
// catches and what the client then sees on the wire.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/JsonWriter.h"

namespace vela {
namespace server {

enum class FaultKind {
  Status,             // a made-up answer instead of the service's
  ResetAfterHeaders,  // the service's answer: header, then a TCP reset
  CloseMidBody,       // the service's answer: header and half the body, then FIN
  Delay,              // the service's answer, late
  Trickle,            // the service's answer, a few bytes at a time
};

struct FaultRule {
  uint64_t id = 0;  // given by the plan
  // Which requests: the method exactly as sent ("" for any) and a prefix of
  // the target's path as sent, still percent-encoded, without the query.
  std::string method;
  std::string pathPrefix;
  uint32_t remaining = 1;  // how many more requests it catches

  FaultKind kind = FaultKind::Status;
  std::chrono::milliseconds delay{0};  // before anything happens; any kind
  // Status: the made-up answer.
  unsigned status = 200;
  std::string contentType = "application/json";
  std::string body;
  // Trickle: chunkBytes every interval.
  std::size_t chunkBytes = 1;
  std::chrono::milliseconds interval{20};

  bool catches(std::string_view requestMethod, std::string_view path) const;
};

// A rule from the body of POST /__admin/faults. Throws ServiceError ("bad
// request", naming the member) for anything it cannot take; see
// docs/protocol.md for the members and their bounds.
FaultRule parseFaultRule(std::string_view body);

// The rule as the answer of GET /__admin/faults lists it.
void writeFaultRule(JsonWriter& writer, const FaultRule& rule);

const char* faultKindName(FaultKind kind);

}  // namespace server
}  // namespace vela
