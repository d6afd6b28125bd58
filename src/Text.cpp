/*
 * Tries the strict conversion first and builds the bytewise fallback only when that throws.
 */
#include "Text.h"

namespace vela {
namespace text {

std::u16string toUtf16Lenient(const std::string& text) noexcept {
  try {
    return utility::conversions::utf8_to_utf16(text);
  } catch (...) {
  }
  try {
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char c : text) out.push_back(c < 0x80 ? c : 0xFFFD);
    return out;
  } catch (...) {
    // Building the fallback can itself throw for lack of memory, and noexcept allows nothing to
    // escape.
    return std::u16string();
  }
}

}  // namespace text

}  // namespace vela
