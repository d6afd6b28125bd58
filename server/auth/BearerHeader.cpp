/*
 * Turns the value of an Authorization field into a parsed key, or into a 401 whose message names
 * the step that failed.
 */
#include "auth/BearerHeader.h"

#include <cctype>

namespace vela {
namespace server {
namespace auth {

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for negative values other than EOF, which a plain char may hold;
    // hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::variant<PresentedKey, Refusal> presentedKey(const std::string_view* header) {
  if (!header)
    return unauthorized("the request carries no key: send \"Authorization: Bearer <key>\"");
  constexpr std::string_view kScheme = "Bearer";
  std::string_view value = *header;
  // The size test must come first, as it makes sure there is a character after the scheme to
  // compare with the space. "Bearer" alone has 6 characters and is refused here.
  if (value.size() <= kScheme.size() ||
      !sameLetters(value.substr(0, kScheme.size()), kScheme) ||
      value[kScheme.size()] != ' ') {
    return unauthorized("the Authorization header is not \"Bearer <key>\"");
  }
  value.remove_prefix(kScheme.size());
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  std::optional<PresentedKey> key = parseKeyText(value);
  if (!key) return unauthorized("the key is malformed: a key reads vk_<id>_<secret>");
  return std::move(*key);
}

}  // namespace auth
}  // namespace server
}  // namespace vela
