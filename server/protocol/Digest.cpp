#include "protocol/Digest.h"

#include <openssl/evp.h>

#include <memory>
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

namespace {

// Fetched once: OpenSSL 3's one-shot SHA256() looks the algorithm up on
// every call, which costs more than the hash of a key.
const EVP_MD* sha256() {
  static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return kSha256;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!sha256() || EVP_Digest(bytes.data(), bytes.size(), digest, &length, sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return hexOf(digest, length);
}

std::string sha256Hex(std::initializer_list<std::string_view> pieces) {
  const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
  bool done = context && sha256() && EVP_DigestInit_ex(context.get(), sha256(), nullptr) == 1;
  for (std::string_view piece : pieces) {
    done = done && EVP_DigestUpdate(context.get(), piece.data(), piece.size()) == 1;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!done || EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
    throw std::runtime_error("SHA-256 failed");
  return hexOf(digest, length);
}

}  // namespace server
}  // namespace vela
