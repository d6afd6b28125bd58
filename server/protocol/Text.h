// Text checks and conversions of the wire: UTF-8 validation and the
// percent-decoding of path segments and query values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vela {
namespace server {

// True for well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool isValidUtf8(std::string_view text);

// "%XX" (either case) becomes the byte XX; every other character stands,
// "+" included. nullopt for a "%" not followed by two hexadecimal digits.
std::optional<std::string> percentDecode(std::string_view text);

// text with every byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD, so that a message quoting what a client sent stays
// readable JSON text.
std::string toValidUtf8(std::string_view text);

// text in double quotes for a message, cut after maxBytes (at a character
// boundary, marked with "...") so that a huge value does not fill the answer.
std::string quoted(std::string_view text, std::size_t maxBytes = 64);

// A limit in bytes as a message writes it: "8 MiB", "64 KiB", else "N bytes".
std::string byteSizeText(std::size_t bytes);

}  // namespace server
}  // namespace vela
