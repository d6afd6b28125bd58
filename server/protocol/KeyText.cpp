#include "protocol/KeyText.h"

#include <string>

namespace vela {
namespace server {
namespace {

bool isLowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A key's id and secret at the start of text, followed by anything.
std::optional<std::pair<std::string_view, std::string_view>> keyAtStart(std::string_view text) {
  if (text.substr(0, kKeyPrefix.size()) != kKeyPrefix) return std::nullopt;
  text.remove_prefix(kKeyPrefix.size());
  if (text.size() < kKeyIdDigits + 1 + kKeySecretDigits || text[kKeyIdDigits] != '_')
    return std::nullopt;
  const std::string_view id = text.substr(0, kKeyIdDigits);
  const std::string_view secret = text.substr(kKeyIdDigits + 1, kKeySecretDigits);
  if (!isLowerHex(id) || !isLowerHex(secret)) return std::nullopt;
  return std::pair{id, secret};
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every well-formed escape decoded, any other "%" left as it is: a bad
// escape elsewhere must not hide a key.
std::string lenientlyDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
    if (low < 0) {
      out.push_back(text[i]);
      continue;
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

bool holdsKeyTextAsIs(std::string_view text) {
  for (std::size_t at = text.find(kKeyPrefix); at != std::string_view::npos;
       at = text.find(kKeyPrefix, at + 1)) {
    if (keyAtStart(text.substr(at))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> splitKeyText(std::string_view text) {
  if (text.size() != kKeyPrefix.size() + kKeyIdDigits + 1 + kKeySecretDigits) return std::nullopt;
  return keyAtStart(text);
}

bool holdsKeyText(std::string_view text) {
  if (holdsKeyTextAsIs(text)) return true;
  return text.find('%') != std::string_view::npos && holdsKeyTextAsIs(lenientlyDecoded(text));
}

}  // namespace server
}  // namespace vela
