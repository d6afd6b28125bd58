// The answer envelope: {"code":…,"data":…}. A refusal also carries a
// "message" for people reading the answer; clients go by the code.
#pragma once

#include <string>
#include <string_view>

#include "protocol/ResultCode.h"

namespace vela {
namespace server {

// {"code":10000,"data":<dataJson>}; dataJson is JSON text ("null", "true", …).
std::string successEnvelope(std::string_view dataJson);
// The same, made in dataJson's own buffer when it has room for the
// envelope's kEnvelopeBytes (a large answer is then not copied).
std::string successEnvelopeIn(std::string&& dataJson);
inline constexpr std::size_t kEnvelopeBytes = sizeof(R"({"code":10000,"data":})") - 1;

// {"code":<code>,"data":null,"message":<message>}
std::string refusalEnvelope(ResultCode code, std::string_view message);

}  // namespace server
}  // namespace vela
