// The service's keys as an admin key manages them through vela::Client
// (createKey, listKeys, revokeKey): what a key is for, never its secret but
// once, when it is made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vela {

// A key as the service describes it. Times are UTC texts such as
// "2027-01-01T00:00:00Z".
struct KeyInfo {
  std::string id;
  std::optional<std::string> owner;  // none for an admin key
  bool admin = false;
  bool readOnly = false;
  std::vector<std::string> namespaces;  // empty: every namespace of its owner
  std::optional<std::string> expiresAt;
  std::string createdAt;
  std::optional<std::string> revokedAt;
};

// The key to make: an owner's key, or an admin key when owner is empty.
struct KeyRequest {
  std::optional<std::string> owner;
  bool readOnly = false;
  std::vector<std::string> namespaces;
  std::optional<int64_t> expiresInSeconds;
};

// A key just made: its text ("vk_<id>_<secret>"), which the service shows
// only this once, and its description.
struct MadeKey {
  std::string text;
  KeyInfo info;
};

}  // namespace vela
