// The key a request presents: "Authorization: Bearer <key>", the scheme in
// any case, one or more spaces before the key, nothing after it.
#pragma once

#include <string_view>
#include <variant>

#include "auth/KeySecret.h"
#include "auth/Refusal.h"

namespace vela {
namespace server {
namespace auth {

// header: the field's value, or none when the request has no such field.
// The refusal (401) says which of: no header, not "Bearer", no key of ours.
std::variant<PresentedKey, Refusal> presentedKey(const std::string_view* header);

}  // namespace auth
}  // namespace server
}  // namespace vela
