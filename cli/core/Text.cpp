/*
 * Wraps cpprest's UTF-8 and UTF-16 conversions and trims blanks; isValidUtf8 simply tries toUtf16
 * and discards the result.
 */
#include "Text.h"

#include <cpprest/asyncrt_utils.h>

#include <stdexcept>

namespace velatable {

std::u16string toUtf16(const std::string& text) {
  try {
    return utility::conversions::utf8_to_utf16(text);
  } catch (const std::range_error&) {
    throw std::invalid_argument("invalid UTF-8");
  }
}

std::string toUtf8(const std::u16string& text) { return utility::conversions::utf16_to_utf8(text); }

bool isValidUtf8(const std::string& text) {
  try {
    toUtf16(text);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  // Some character is known to remain here, so last is valid: "  a b\t" gives first 2, last 4 and
  // "a b".
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace velatable
