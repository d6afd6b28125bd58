// The service's result codes and their names, from one table that the library,
// the command-line tool and their tests share.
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
};

// "table not found" and the like; nullptr for a code the table does not hold.
VELA_API const char* resultCodeName(int64_t code) noexcept;
// The name, or "result code N" for a code the table does not hold.
VELA_API std::string describeResultCode(int64_t code);

}  // namespace vela
