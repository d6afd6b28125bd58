// UTF-8 <-> UTF-16 for the host stand-in, lenient where it must not throw.
#pragma once

#include <string>

namespace vela {
namespace detail {

// Invalid UTF-8 never throws: the text is then taken byte by byte, each byte
// outside ASCII becoming U+FFFD.
std::u16string utf8ToUtf16(const std::string& text);
// Invalid UTF-16 never throws: each unit outside ASCII becomes "?".
std::string utf16ToUtf8(const std::u16string& text);

}  // namespace detail
}  // namespace vela
