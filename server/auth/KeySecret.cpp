#include "auth/KeySecret.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "protocol/Digest.h"
#include "protocol/KeyText.h"

namespace vela {
namespace server {
namespace auth {
namespace {

constexpr std::size_t kIdBytes = kKeyIdDigits / 2;
constexpr std::size_t kSecretBytes = kKeySecretDigits / 2;

}  // namespace

PresentedKey::PresentedKey(std::string id, std::string secret)
    : id(std::move(id)), secret(std::move(secret)) {}

PresentedKey::~PresentedKey() { wipe(secret); }

void wipe(std::string& text) {
  // The whole capacity: a string that shrank keeps older bytes past its end.
  if (text.capacity() > 0) OPENSSL_cleanse(text.data(), text.capacity());
  text.clear();
}

std::string randomHex(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
    throw std::runtime_error("the operating system's random generator failed");
  std::string text = hexOf(bytes.data(), count);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return text;
}

NewKey makeKey(std::optional<std::string> owner, KeyScope scope, int64_t now) {
  NewKey made;
  made.record.id = randomHex(kIdBytes);
  std::string secret = randomHex(kSecretBytes);
  made.record.secretHash = hashSecret(secret);
  made.record.owner = std::move(owner);
  made.record.scope = std::move(scope);
  made.record.createdAt = now;
  made.text.reserve(kKeyPrefix.size() + made.record.id.size() + 1 + secret.size());
  made.text.append(kKeyPrefix).append(made.record.id).append("_").append(secret);
  wipe(secret);
  return made;
}

std::optional<PresentedKey> parseKeyText(std::string_view text) {
  const auto parts = splitKeyText(text);
  if (!parts) return std::nullopt;
  return PresentedKey{std::string(parts->first), std::string(parts->second)};
}

std::string hashSecret(std::string_view secret) { return sha256Hex(secret); }

bool secretMatches(std::string_view secret, std::string_view storedHash) {
  const std::string presented = hashSecret(secret);
  // Both are 64 hex digits for every stored key; a damaged record of another
  // length never matches.
  if (presented.size() != storedHash.size()) return false;
  // Reads the same number of bytes from both sides, which is why the lengths are compared first.
  return CRYPTO_memcmp(presented.data(), storedHash.data(), presented.size()) == 0;
}

}  // namespace auth
}  // namespace server
}  // namespace vela
