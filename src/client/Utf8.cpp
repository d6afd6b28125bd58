/*
 * Decodes each sequence to its code point and then checks the range, so one test covers overlong
 * forms and surrogates.
 */
#include "client/Utf8.h"

namespace vela {
namespace utf8 {

bool valid(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p++;
    if (lead < 0x80) continue;
    int more;
    char32_t point;
    char32_t least;
    if ((lead & 0xE0) == 0xC0) {
      more = 1, point = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2, point = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3, point = lead & 0x07, least = 0x10000;
    } else {
      // A continuation byte without a lead, or a lead of 0xF8 and above.
      return false;
    }
    // Keeps the loop below from reading past a cut sequence.
    if (end - p < more) return false;
    for (int i = 0; i < more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      point = (point << 6) | (p[i] & 0x3F);
    }
    p += more;
    // C0 80 decodes to 0, below its least of 0x80; ED A0 80 decodes to the surrogate 0xD800.
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
  }
  return true;
}

}  // namespace utf8
}  // namespace vela
