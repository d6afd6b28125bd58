// Why a request is not let through: what the client hears, as an HTTP
// status, a result code and a message that names what is wrong without
// repeating the key.
#pragma once

#include <chrono>
#include <string>

#include "protocol/ResultCode.h"

namespace vela {
namespace server {
namespace auth {

struct Refusal {
  unsigned status;  // 401, 403, 429 or 500
  ResultCode code;
  std::string message;
  std::chrono::seconds retryAfter{0};  // for 429
  std::string keyId;                   // for 403: the valid key that is not enough
};

inline Refusal unauthorized(std::string message) {
  return {401, ResultCode::Unauthorized, std::move(message), {}, {}};
}
inline Refusal forbidden(std::string message) {
  return {403, ResultCode::Forbidden, std::move(message), {}, {}};
}

}  // namespace auth
}  // namespace server
}  // namespace vela
