// The check that every text the client sends is UTF-8.
#pragma once

#include <string_view>

namespace vela {
namespace utf8 {

// Well-formed UTF-8: no stray or overlong bytes, no surrogates, nothing
// beyond U+10FFFF.
bool valid(std::string_view text) noexcept;

}  // namespace utf8
}  // namespace vela
