/*
 * Measures UTF-8 text in terminal columns and prepares it for table cells. Text is decoded one
 * code point at a time, each code point is looked up in two sorted range tables, and the widths
 * are added up. cutToWidth steps through the text with the same decoder and lookup as
 * displayWidth, so both agree on what fits and a cut does not fall inside a well-formed sequence.
 * escapeControls uses neither table; where both are needed it has to run before measuring, because
 * it makes the text longer.
 */
#include "DisplayWidth.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace velatable {
namespace {

// Both ends are inclusive. A table of these must stay sorted by first and free of overlaps,
// because inRanges looks at a single candidate.
struct Range {
  char32_t first;
  char32_t last;
};

// Unicode's zero-width characters: combining marks of the common scripts,
// zero-width space and joiners, variation selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0670, 0x0670},   {0x06D6, 0x06DC},   {0x0900, 0x0902}, {0x093C, 0x093C}, {0x0941, 0x0948},
    {0x094D, 0x094D},   {0x0E31, 0x0E31},   {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF},
    {0x3099, 0x309A},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0x1F3FB, 0x1F3FF},
    {0xE0001, 0xE007F}, {0xE0100, 0xE01EF},
};

// East Asian Wide (W) and Fullwidth (F) blocks, and the emoji blocks that
// terminals draw two columns wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF},
    {0x1AFF0, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335},
    {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F3FA}, {0x1F400, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC},
    {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945},
    {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// upper_bound finds the first range that starts after c, so the range before it is the only one
// that can hold c. U+0301 in kZeroWidth lands on 0x0483, and one step back gives 0x0300 to 0x036F,
// a hit. U+0041 lands on the first range, which has none before it, a miss.
template <size_t N>
bool inRanges(const Range (&ranges)[N], char32_t c) {
  const Range* found =
      std::upper_bound(std::begin(ranges), std::end(ranges), c,
                       [](char32_t value, const Range& r) { return value < r.first; });
  return found != std::begin(ranges) && c <= (found - 1)->last;
}

// The code point at text[i] and its length in bytes; a byte that starts no
// well-formed sequence stands for itself, one byte long.
char32_t decodeAt(std::string_view text, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // The top bits of the lead byte give the length: 0xE4 >> 4 is 0xE, so three bytes. A stray
  // continuation byte such as 0x80 matches no case and gives 0.
  size_t count = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
  // Tested before any continuation byte is read, so a sequence cut off by the end of the text is
  // not read past that end.
  if (count == 0 || i + count > text.size()) {
    length = 1;
    return lead;
  }
  // Keeps the payload bits of the lead byte. For three bytes 0x7F >> 3 is 0x0F, so 0xE4 leaves 4,
  // and 0xB8 and 0xAD then add six bits each to give U+4E2D.
  char32_t c = count == 1 ? lead : lead & (0x7F >> count);
  for (size_t k = 1; k < count; ++k) {
    // Only the lead byte is given up here, so the next call starts at the byte after it, which may
    // begin a good sequence.
    if ((byte(i + k) & 0xC0) != 0x80) {
      length = 1;
      return lead;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  length = count;
  return c;
}

}  // namespace

int codePointWidth(char32_t c) {
  if (c == 0) return 0;
  // Must come before the wide test: U+3099 is in both tables, inside 0x3041 to 0x3247 of kWide,
  // and would otherwise take two columns.
  if (inRanges(kZeroWidth, c)) return 0;
  if (inRanges(kWide, c)) return 2;
  return 1;
}

size_t displayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    width += codePointWidth(decodeAt(text, i, length));
    i += length;
  }
  return width;
}

std::string cutToWidth(const std::string& text, size_t width) {
  if (displayWidth(text) <= width) return text;
  // Three columns are set aside for the dots, so a width of 40 leaves 37 for the text.
  const size_t room = width > 3 ? width - 3 : 0;
  size_t used = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t length = 1;
    const int w = codePointWidth(decodeAt(text, i, length));
    // A wide character is kept whole or dropped: with 36 of 37 columns used, a two-column one ends
    // the loop and the result is 39 columns wide. Combining marks after the last kept character
    // add 0 and stay with it.
    if (used + w > room) break;
    used += w;
    i += length;
  }
  return text.substr(0, i) + "...";
}

std::string escapeControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Without the cast, bytes from 0x80 up would be negative where char is signed, count as
        // below 0x20, and break up multi-byte characters into escapes.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
          out += escape;
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

}  // namespace velatable
