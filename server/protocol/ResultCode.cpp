#include "protocol/ResultCode.h"

namespace vela {
namespace server {

const char* describe(ResultCode code) {
  switch (code) {
    case ResultCode::Ok:
      return "ok";
    case ResultCode::BadRequest:
      return "bad request";
    case ResultCode::NamespaceNotFound:
      return "namespace not found";
    case ResultCode::NamespaceExists:
      return "namespace exists";
    case ResultCode::TableNotFound:
      return "table not found";
    case ResultCode::TableExists:
      return "table exists";
    case ResultCode::Forbidden:
      return "forbidden";
    case ResultCode::RowExists:
      return "row exists";
    case ResultCode::RowNotFound:
      return "row not found";
    case ResultCode::EntityTagMismatch:
      return "entity tag mismatch";
    case ResultCode::NamespaceNotEmpty:
      return "namespace not empty";
    case ResultCode::TooLarge:
      return "too large";
    case ResultCode::InternalError:
      return "internal error";
    case ResultCode::Unauthorized:
      return "unauthorized";
    case ResultCode::TooManyAttempts:
      return "too many attempts";
  }
  return "unknown";
}

}  // namespace server
}  // namespace vela
