// Connection URIs as the operator gives them to --db.
#pragma once

#include <string>
#include <string_view>

namespace vela {
namespace server {
namespace pg {

// postgresql:// or postgres:// (libpq's two URI schemes).
bool isPostgresUri(std::string_view text);

// The URI with any password replaced by "***", fit for a log line: the
// password of "user:secret@host" and of a "password=" parameter.
std::string maskedUri(std::string_view uri);

}  // namespace pg
}  // namespace server
}  // namespace vela
