/*
 * Converts through cpprestsdk and, when that throws, redoes the whole text unit by unit, so one
 * bad sequence also costs the valid non-ASCII characters.
 */
#include "TextConversion.h"

#include <cpprest/asyncrt_utils.h>

namespace vela {
namespace detail {

std::u16string utf8ToUtf16(const std::string& text) {
  try {
    return utility::conversions::utf8_to_utf16(text);
  } catch (const std::exception&) {
    std::u16string out;
    out.reserve(text.size());
    // A valid two-byte character thus becomes two U+FFFD.
    for (unsigned char c : text) out.push_back(c < 0x80 ? c : 0xFFFD);
    return out;
  }
}

std::string utf16ToUtf8(const std::u16string& text) {
  try {
    return utility::conversions::utf16_to_utf8(text);
  } catch (const std::exception&) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
  }
}

}  // namespace detail
}  // namespace vela
