// The result codes of the answer envelope, one per reason: the library's
// public codes and names (vela/ResultCode.h), with the HTTP status that each
// operation's answer has. Every answer that is an envelope also carries its
// code in the header named kResultCodeHeader.
#pragma once

#include <string_view>

#include "vela/ResultCode.h"

namespace vela {
namespace server {

using ::vela::ResultCode;

// The code's name; "unknown" for a number that is no code.
const char* describe(ResultCode code);
// The HTTP status of an operation's answer with this code; the HTTP side's
// own refusals (404, 405, 400, 413, 431, 503) have theirs.
unsigned httpStatusOf(ResultCode code);

inline constexpr std::string_view kResultCodeHeader = "X-Vela-Result-Code";

}  // namespace server
}  // namespace vela
