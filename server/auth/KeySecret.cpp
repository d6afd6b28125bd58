#include "auth/KeySecret.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "protocol/Digest.h"

namespace vela {
namespace server {
namespace auth {
namespace {

constexpr std::string_view kPrefix = "vk_";
constexpr std::size_t kIdBytes = 8;
constexpr std::size_t kSecretBytes = 32;

bool isLowerHex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string randomHex(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
    throw std::runtime_error("the operating system's random generator failed");
  return hexOf(bytes.data(), count);
}

NewKey makeKey(std::optional<std::string> owner, KeyScope scope, int64_t now) {
  NewKey made;
  made.record.id = randomHex(kIdBytes);
  const std::string secret = randomHex(kSecretBytes);
  made.record.secretHash = hashSecret(secret);
  made.record.owner = std::move(owner);
  made.record.scope = std::move(scope);
  made.record.createdAt = now;
  made.text = std::string(kPrefix) + made.record.id + "_" + secret;
  return made;
}

std::optional<PresentedKey> parseKeyText(std::string_view text) {
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  const std::size_t cut = text.find('_');
  if (cut == std::string_view::npos) return std::nullopt;
  const std::string_view id = text.substr(0, cut);
  const std::string_view secret = text.substr(cut + 1);
  if (!isLowerHex(id, 2 * kIdBytes) || !isLowerHex(secret, 2 * kSecretBytes)) return std::nullopt;
  return PresentedKey{std::string(id), std::string(secret)};
}

std::string hashSecret(std::string_view secret) { return sha256Hex(secret); }

bool secretMatches(std::string_view secret, std::string_view storedHash) {
  const std::string presented = hashSecret(secret);
  // Both are 64 hex digits for every stored key; a damaged record of another
  // length never matches.
  if (presented.size() != storedHash.size()) return false;
  return CRYPTO_memcmp(presented.data(), storedHash.data(), presented.size()) == 0;
}

}  // namespace auth
}  // namespace server
}  // namespace vela
