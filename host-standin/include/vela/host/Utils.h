// String helpers of the host.
#pragma once

#include <cstdint>
#include <string>

#include "vela/host/HostExport.h"

namespace vela {
namespace utils {

// Replaces the first occurrence of placeholder in text; false when absent.
VELA_HOST_API bool strReplace(std::u16string& text, const std::u16string& placeholder,
                              const std::u16string& replacement);
// Decimal digits of value.
VELA_HOST_API std::u16string toWstring(int32_t value);
// The UTF-8 text as UTF-16 with trailing carriage returns removed. Never
// throws on bad input: an invalid byte sequence becomes U+FFFD.
VELA_HOST_API std::u16string toWstringTrimTrailingCarriageReturn(const std::string& text);

}  // namespace utils
}  // namespace vela
