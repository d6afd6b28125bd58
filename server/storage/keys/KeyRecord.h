// A key as the service keeps it: who it speaks for, what it may do, and the
// hash of its secret (never the secret itself).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela {
namespace server {
namespace auth {

struct KeyScope {
  bool readOnly = false;
  // Empty: every namespace of the owner.
  std::vector<std::string> namespaces;
  // Seconds since the epoch; none: never.
  std::optional<int64_t> expiresAt;
};

struct KeyRecord {
  std::string id;          // public: names the key in lists and logs
  std::string secretHash;  // hex SHA-256 of the secret
  // None: an admin key, which manages keys and the admin and explorer
  // endpoints but speaks for no owner.
  std::optional<std::string> owner;
  KeyScope scope;
  int64_t createdAt = 0;             // seconds since the epoch
  std::optional<int64_t> revokedAt;  // seconds since the epoch

  bool isAdmin() const { return !owner; }
};

// The namespaces of a scope as the stores keep them: a JSON array of
// strings. Throws std::runtime_error for a text that is no such array.
std::string namespacesToJson(const std::vector<std::string>& namespaces);
std::vector<std::string> namespacesFromJson(std::string_view json);

// "2026-12-24T10:15:02Z"
std::string utcText(int64_t secondsSinceEpoch);

}  // namespace auth
}  // namespace server
}  // namespace vela
