// SHA-256 and lower-case hex, for the key secrets (auth/KeySecret.h) and the
// request hashes of request identities (service/RequestIdentity.h).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vela {
namespace server {

// Two lower-case hex digits a byte.
std::string hexOf(const unsigned char* bytes, std::size_t count);

// The SHA-256 of bytes in 64 lower-case hex digits; std::runtime_error when
// OpenSSL fails.
std::string sha256Hex(std::string_view bytes);
// The same of the pieces one after another, without joining them first.
std::string sha256Hex(std::initializer_list<std::string_view> pieces);

}  // namespace server
}  // namespace vela
