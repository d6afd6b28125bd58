// What the authentication layer tells the layers after it about a request
// it let through, as header fields of the request in memory (never sent):
// the key's id for the access log and the key's owner, hex-encoded, for the
// service's owner checks. The layer removes any such field a client sent,
// and the Authorization field itself, before it passes a request on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/HttpTypes.h"

namespace vela {
namespace server {

inline constexpr char kKeyIdField[] = "X-Velatable-Internal-Key-Id";
inline constexpr char kKeyOwnerField[] = "X-Velatable-Internal-Key-Owner";

// Sets both fields (owner none: an admin key, which names no owner).
void markKey(HttpRequest& request, std::string_view id, const std::optional<std::string>& owner);
// Removes both.
void unmarkKey(HttpRequest& request);
// The owner that markKey put in, if any.
std::optional<std::string> keyOwnerOf(const HttpRequest& request);

}  // namespace server
}  // namespace vela
