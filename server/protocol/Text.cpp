/*
 * Checks, repairs and converts text that crosses the wire or goes into messages. One decoder
 * measures the UTF-8 sequence at a position; validation stops at its first 0, while repair
 * substitutes a character and goes on. Percent-decoding yields plain bytes without checking them
 * as UTF-8, so a caller that needs text must validate the result afterwards.
 */
#include "protocol/Text.h"

#include <cstdint>

namespace vela {
namespace server {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at text[i], or 0 when there
// is none: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t sequenceAt(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length;
  uint32_t codePoint;
  if (lead < 0x80) {
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  // Keeps the loop below from reading past the end when the text stops inside a sequence.
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if (!isContinuation(next)) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. C0 AF decodes to 0x2F,
  // below 0x80, and is refused.
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < kSmallest[length]) return 0;               // overlong
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;  // surrogate
  if (codePoint > 0x10FFFF) return 0;
  return length;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sequenceAt(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sequenceAt(text, i);
    if (length == 0) {
      // One replacement per byte, not per broken sequence: a text ending in E2 82 gets two, so the
      // output can grow to three times the input.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (text.size() - i < 3) return std::nullopt;
    const int high = hexDigit(text[i + 1]);
    const int low = hexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    // Steps over both digits, so decoded output is not decoded again: "%2525" becomes "%25".
    i += 2;
  }
  return out;
}

std::string quoted(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return "\"" + std::string(text) + "\"";
  // text[cut] is the first byte dropped; while it is a continuation byte, the cut would split a
  // character. With a two-byte character at 63 and 64, a limit of 64 keeps 63 bytes.
  std::size_t cut = maxBytes;
  while (cut > 0 && isContinuation(static_cast<unsigned char>(text[cut]))) --cut;
  return "\"" + std::string(text.substr(0, cut)) + "...\"";
}

std::string byteSizeText(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = kKiB * kKiB;
  // Only exact multiples get a unit, so 1572864 reads "1536 KiB"; zero, a multiple of everything,
  // stays "0 bytes".
  if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes != 0 && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace server
}  // namespace vela
