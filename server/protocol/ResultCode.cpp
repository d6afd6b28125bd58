#include "protocol/ResultCode.h"

namespace vela {
namespace server {

const std::vector<ResultCodeEntry>& resultCodeTable() {
  using C = ResultCode;
  static const std::vector<ResultCodeEntry> table = {
      {C::Ok, "ok", 200},
      {C::BadRequest, "bad request", 200},
      {C::NamespaceNotFound, "namespace not found", 200},
      {C::NamespaceExists, "namespace exists", 200},
      {C::TableNotFound, "table not found", 200},
      {C::TableExists, "table exists", 200},
      {C::Forbidden, "forbidden", 200},
      {C::RowExists, "row exists", 200},
      {C::RowNotFound, "row not found", 200},
      {C::EntityTagMismatch, "entity tag mismatch", 200},
      {C::NamespaceNotEmpty, "namespace not empty", 200},
      {C::TooLarge, "too large", 200},
      {C::InternalError, "internal error", 500},
      {C::Unauthorized, "unauthorized", 401},
      {C::TooManyAttempts, "too many attempts", 429},
  };
  return table;
}

const char* describe(ResultCode code) {
  for (const ResultCodeEntry& entry : resultCodeTable()) {
    // The names are literals, so their data ends in a NUL.
    if (entry.code == code) return entry.name.data();
  }
  return "unknown";
}

unsigned httpStatusOf(ResultCode code) {
  for (const ResultCodeEntry& entry : resultCodeTable()) {
    if (entry.code == code) return entry.httpStatus;
  }
  return 500;
}

}  // namespace server
}  // namespace vela
