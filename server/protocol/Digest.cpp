#include "protocol/Digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vela {
namespace server {

std::string hexOf(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(count * 2, '0');
  for (std::size_t i = 0; i < count; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return text;
}

std::string sha256Hex(std::string_view bytes) {
  // Fetched once: OpenSSL 3's one-shot SHA256() looks the algorithm up on
  // every call, which costs more than the hash of a key.
  static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!kSha256 || EVP_Digest(bytes.data(), bytes.size(), digest, &length, kSha256, nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return hexOf(digest, length);
}

}  // namespace server
}  // namespace vela
