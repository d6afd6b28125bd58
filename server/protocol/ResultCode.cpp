#include "protocol/ResultCode.h"

namespace vela {
namespace server {

const char* describe(ResultCode code) {
  for (const ResultCodeName& entry : kResultCodeNames) {
    if (entry.code == code) return entry.name;
  }
  return "unknown";
}

unsigned httpStatusOf(ResultCode code) {
  switch (code) {
    case ResultCode::InternalError:
      return 500;
    case ResultCode::Unauthorized:
      return 401;
    case ResultCode::TooManyAttempts:
      return 429;
    case ResultCode::IdempotencyKeyReused:
      return 422;
    case ResultCode::Unavailable:
      return 503;
    default:
      // A refusal is an answer like any other: the code says why.
      return 200;
  }
}

}  // namespace server
}  // namespace vela
