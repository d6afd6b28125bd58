/*
 * Small UTF-16 text helpers; strReplace changes only the first match and reports whether there was
 * one.
 */
#include "vela/host/Utils.h"

#include "TextConversion.h"

namespace vela {
namespace utils {

bool strReplace(std::u16string& text, const std::u16string& placeholder,
                const std::u16string& replacement) {
  const size_t at = text.find(placeholder);
  // An empty placeholder is found at 0; unchecked, the replacement would be inserted in front.
  if (placeholder.empty() || at == std::u16string::npos) return false;
  text.replace(at, placeholder.size(), replacement);
  return true;
}

std::u16string toWstring(int32_t value) {
  const std::string digits = std::to_string(value);
  // Digits and minus are ASCII, so each char widens to one unit.
  return std::u16string(digits.begin(), digits.end());
}

std::u16string toWstringTrimTrailingCarriageReturn(const std::string& text) {
  // "a\r\r" gives "a", but "a\r\n" stays whole.
  std::u16string converted = detail::utf8ToUtf16(text);
  while (!converted.empty() && converted.back() == u'\r') converted.pop_back();
  return converted;
}

}  // namespace utils
}  // namespace vela
