// The form of a key's text on the wire,
//
//   vk_<id: 16 hex digits>_<secret: 64 hex digits>
//
// (lower-case hex), known to the key checks (auth/KeySecret.h) and to the
// HTTP side, which keeps a key out of addresses and logs.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace vela {
namespace server {

inline constexpr std::string_view kKeyPrefix = "vk_";
inline constexpr std::size_t kKeyIdDigits = 16;
inline constexpr std::size_t kKeySecretDigits = 64;

// The id and secret of exactly a key's text; none for anything else.
std::optional<std::pair<std::string_view, std::string_view>> splitKeyText(std::string_view text);

// Whether text holds a whole key's text anywhere, as it stands or
// percent-decoded: a key put in an address, where logs and proxies keep it.
bool holdsKeyText(std::string_view text);

}  // namespace server
}  // namespace vela
