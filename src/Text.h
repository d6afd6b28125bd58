// Text conversions of the library.
#pragma once

#include <cpprest/asyncrt_utils.h>

#include <string>

namespace vela {
namespace text {

inline std::string toUtf8(const std::u16string& text) {
  return utility::conversions::utf16_to_utf8(text);
}

inline std::u16string toUtf16(const std::string& text) {
  return utility::conversions::utf8_to_utf16(text);
}

// For texts that come from outside and must not fail the call: invalid UTF-8
// is taken byte by byte, each byte outside ASCII becoming U+FFFD.
std::u16string toUtf16Lenient(const std::string& text) noexcept;

}  // namespace text
}  // namespace vela
