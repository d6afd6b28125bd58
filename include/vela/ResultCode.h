// The service's result codes and their names: the one table that the library,
// the command-line tool and the service itself read.
#pragma once

#include <cstdint>
#include <string>

#include "vela/Export.h"

namespace vela {

enum class ResultCode : int64_t {
  Ok = 10000,
  BadRequest = 10001,
  NamespaceNotFound = 10002,
  NamespaceExists = 10003,
  TableNotFound = 10004,
  TableExists = 10005,
  Forbidden = 10006,
  RowExists = 10007,
  RowNotFound = 10008,
  EntityTagMismatch = 10009,
  NamespaceNotEmpty = 10010,
  TooLarge = 10011,
  InternalError = 10012,
  Unauthorized = 10013,     // no valid key (HTTP 401)
  TooManyAttempts = 10014,  // too many failed keys from this address (HTTP 429)
  IdempotencyKeyReused = 10015,  // a request identity sent again with another request (HTTP 422)
  Unavailable = 10016,           // the database cannot be reached now (HTTP 503, Retry-After)
};

struct ResultCodeName {
  ResultCode code;
  const char* name;  // the short text of the code, as docs/protocol.md lists it
};

// Every code, in order. Clients compare codes as numbers, so a value never
// changes once published.
inline constexpr ResultCodeName kResultCodeNames[] = {
    {ResultCode::Ok, "ok"},
    {ResultCode::BadRequest, "bad request"},
    {ResultCode::NamespaceNotFound, "namespace not found"},
    {ResultCode::NamespaceExists, "namespace exists"},
    {ResultCode::TableNotFound, "table not found"},
    {ResultCode::TableExists, "table exists"},
    {ResultCode::Forbidden, "forbidden"},
    {ResultCode::RowExists, "row exists"},
    {ResultCode::RowNotFound, "row not found"},
    {ResultCode::EntityTagMismatch, "entity tag mismatch"},
    {ResultCode::NamespaceNotEmpty, "namespace not empty"},
    {ResultCode::TooLarge, "too large"},
    {ResultCode::InternalError, "internal error"},
    {ResultCode::Unauthorized, "unauthorized"},
    {ResultCode::TooManyAttempts, "too many attempts"},
    {ResultCode::IdempotencyKeyReused, "request identity reused"},
    {ResultCode::Unavailable, "unavailable"},
};

// "table not found" and the like; nullptr for a code the table does not hold.
VELA_API const char* resultCodeName(int64_t code) noexcept;
// The name, or "result code N" for a code the table does not hold.
VELA_API std::string describeResultCode(int64_t code);

}  // namespace vela
