// The result codes of the answer envelope, one per reason. Clients compare
// them as numbers, so the values never change once published.
#pragma once

namespace vela {
namespace server {

enum class ResultCode : int {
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
  Unauthorized = 10013,
  TooManyAttempts = 10014,
};

// "namespace not found" and the like: the short text that goes with a code.
const char* describe(ResultCode code);

}  // namespace server
}  // namespace vela
