// The tool works in UTF-8; the library speaks UTF-16. These are the only
// crossings between the two.
#pragma once

#include <string>

namespace velatable {

// Throws std::invalid_argument("invalid UTF-8") on a bad byte sequence, so a
// broken input line is reported rather than silently altered.
std::u16string toUtf16(const std::string& text);
std::string toUtf8(const std::u16string& text);
bool isValidUtf8(const std::string& text);

// Leading and trailing blanks and tabs removed.
std::string trim(const std::string& text);

}  // namespace velatable
