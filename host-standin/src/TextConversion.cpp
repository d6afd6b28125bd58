#include "TextConversion.h"

#include <cpprest/asyncrt_utils.h>

#include <type_traits>

namespace vela {
namespace detail {
namespace {

// The exact conversion, or where it throws, the text unit by unit: ASCII as
// it is and every other unit as the replacement.
template <class To, class From>
To converted(const From& text, To (*exact)(const From&), typename To::value_type replacement) {
  try {
    return exact(text);
  } catch (const std::exception&) {
    To out;
    out.reserve(text.size());
    for (const auto unit : text) {
      const auto code = static_cast<std::make_unsigned_t<typename From::value_type>>(unit);
      out.push_back(code < 0x80 ? static_cast<typename To::value_type>(code) : replacement);
    }
    return out;
  }
}

}  // namespace

std::u16string utf8ToUtf16(const std::string& text) {
  return converted<std::u16string>(text, utility::conversions::utf8_to_utf16, u'\uFFFD');
}

std::string utf16ToUtf8(const std::u16string& text) {
  return converted<std::string>(text, utility::conversions::utf16_to_utf8, '?');
}

}  // namespace detail
}  // namespace vela
