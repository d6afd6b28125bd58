#include "auth/KeySecret.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "protocol/Text.h"
#include <vector>

namespace vela {
namespace server {
namespace auth {
namespace {

constexpr std::string_view kPrefix = "vk_";
constexpr std::size_t kIdBytes = 8;
constexpr std::size_t kSecretBytes = 32;

std::string hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(count * 2, '0');
  for (std::size_t i = 0; i < count; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return text;
}

bool isLowerHex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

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
  std::string text = hex(bytes.data(), count);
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
  made.text.reserve(kPrefix.size() + made.record.id.size() + 1 + secret.size());
  made.text.append(kPrefix).append(made.record.id).append("_").append(secret);
  wipe(secret);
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

namespace {

bool holdsKeyTextAsIs(std::string_view text) {
  constexpr std::size_t kIdLength = 2 * kIdBytes;
  constexpr std::size_t kSecretLength = 2 * kSecretBytes;
  for (std::size_t at = text.find(kPrefix); at != std::string_view::npos;
       at = text.find(kPrefix, at + 1)) {
    const std::string_view rest = text.substr(at + kPrefix.size());
    if (rest.size() < kIdLength + 1 + kSecretLength || rest[kIdLength] != '_') continue;
    if (isLowerHex(rest.substr(0, kIdLength), kIdLength) &&
        isLowerHex(rest.substr(kIdLength + 1, kSecretLength), kSecretLength))
      return true;
  }
  return false;
}

}  // namespace

bool holdsKeyText(std::string_view text) {
  if (holdsKeyTextAsIs(text)) return true;
  if (text.find('%') == std::string_view::npos) return false;
  const std::optional<std::string> decoded = percentDecode(text);
  return decoded && holdsKeyTextAsIs(*decoded);
}

std::string hashSecret(std::string_view secret) {
  // Fetched once: OpenSSL 3's one-shot SHA256() looks the algorithm up on
  // every call, which costs more than the hash of a key.
  static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!kSha256 || EVP_Digest(secret.data(), secret.size(), digest, &length, kSha256, nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return hex(digest, length);
}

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
