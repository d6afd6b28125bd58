// What the raw baselines and the canned answers share to build JSON with
// cpprestsdk: objects from vectors of moved members, names as UTF-8.
#pragma once

#include <cpprest/asyncrt_utils.h>
#include <cpprest/json.h>

#include <string>
#include <utility>
#include <vector>

namespace vela {
namespace bench {

using Members = std::vector<std::pair<utility::string_t, web::json::value>>;

inline std::string utf8(const std::u16string& text) {
  return utility::conversions::utf16_to_utf8(text);
}

}  // namespace bench
}  // namespace vela
