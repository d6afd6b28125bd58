// Making keys and checking their secrets. A key's text is
//
//   vk_<id: 16 hex digits>_<secret: 64 hex digits>
//
// the id 64 random bits, the secret 256, both from the operating system's
// generator (OpenSSL's RAND_bytes, seeded by getrandom). Only the SHA-256 of
// the secret is stored: a secret of 256 random bits cannot be found from its
// hash by trying, so a slow password hash would only slow every request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/keys/KeyRecord.h"

namespace vela {
namespace server {
namespace auth {

// The secret is wiped from memory when the key is dropped, so that freed
// memory does not keep it.
struct PresentedKey {
  std::string id;
  std::string secret;

  PresentedKey() = default;
  PresentedKey(std::string id, std::string secret);
  PresentedKey(PresentedKey&&) = default;
  PresentedKey& operator=(PresentedKey&&) = default;
  PresentedKey(const PresentedKey&) = delete;
  PresentedKey& operator=(const PresentedKey&) = delete;
  ~PresentedKey();
};

// Overwrites text's bytes, in a way the compiler does not leave out.
void wipe(std::string& text);

struct NewKey {
  KeyRecord record;
  std::string text;  // shown once, never stored
};

// A key of that owner (none: admin) and scope, made at now.
NewKey makeKey(std::optional<std::string> owner, KeyScope scope, int64_t now);

// The id and secret of a key's text; none for anything else.
std::optional<PresentedKey> parseKeyText(std::string_view text);

std::string hashSecret(std::string_view secret);
// In constant time: the comparison takes as long wherever the hashes differ.
bool secretMatches(std::string_view secret, std::string_view storedHash);

// count bytes from the operating system's generator, as hex digits. Throws
// std::runtime_error when the generator fails.
std::string randomHex(std::size_t count);

}  // namespace auth
}  // namespace server
}  // namespace vela
