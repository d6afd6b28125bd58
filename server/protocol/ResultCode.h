// The result codes of the answer envelope, one per reason. Clients compare
// them as numbers, so the values never change once published. Every answer
// that is an envelope also carries its code in the header named
// kResultCodeHeader.
#pragma once

#include <string_view>
#include <vector>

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

struct ResultCodeEntry {
  ResultCode code;
  std::string_view name;  // "namespace not found": the short text of the code
  // The HTTP status of an operation's answer with this code; the HTTP side's
  // own refusals (404, 405, 400, 413, 431, 503) have theirs.
  unsigned httpStatus;
};

const std::vector<ResultCodeEntry>& resultCodeTable();

// The code's name; "unknown" for a number that is no code.
const char* describe(ResultCode code);
// The code's HTTP status from the table.
unsigned httpStatusOf(ResultCode code);

inline constexpr std::string_view kResultCodeHeader = "X-Vela-Result-Code";

}  // namespace server
}  // namespace vela
