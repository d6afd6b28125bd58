/*
 * Passes a key's id and owner along with a request as header fields. The owner is written as two
 * lowercase hex digits per byte, so bytes that a header value may not hold still get through, and
 * it is read back by the reverse.
 */
#include "http/KeyFields.h"

namespace vela {
namespace server {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void markKey(HttpRequest& request, std::string_view id, const std::optional<std::string>& owner) {
  request.set(kKeyIdField, boost::beast::string_view(id.data(), id.size()));
  // Without an owner the field is left as it stands, not erased: a value already there survives
  // unless unmarkKey ran first.
  if (!owner) return;
  std::string hex;
  hex.reserve(owner->size() * 2);
  for (unsigned char c : *owner) {
    // The byte 0x4a becomes "4a". Iterating as unsigned char keeps bytes from 0x80 up from giving
    // a negative index.
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 0x0f]);
  }
  request.set(kKeyOwnerField, hex);
}

void unmarkKey(HttpRequest& request) {
  request.erase(kKeyIdField);
  request.erase(kKeyOwnerField);
}

std::optional<std::string> keyOwnerOf(const HttpRequest& request) {
  const auto found = request.find(kKeyOwnerField);
  if (found == request.end()) return std::nullopt;
  const std::string_view hex = toStd(found->value());
  std::string owner;
  owner.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    // An uppercase or other foreign digit voids the whole owner, which callers then see as no
    // owner at all.
    if (high < 0 || low < 0) return std::nullopt;
    owner.push_back(static_cast<char>(high * 16 + low));
  }
  return owner;
}

}  // namespace server
}  // namespace vela
